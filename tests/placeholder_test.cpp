#include <gtest/gtest.h>
#include "agent/models.h"
// Zero values of the records are what every decoder and the section rely on.
TEST(ModelsTest, RecordsStartAllZero) {
  Component c;
  EXPECT_EQ(c.ActiveJobs.Value, 0);
  EXPECT_TRUE(c.Name.empty());
}
