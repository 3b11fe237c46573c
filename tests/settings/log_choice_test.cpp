#include "agent/settings/log_choice.h"

#include <gtest/gtest.h>

namespace tallowbright {

namespace {

TEST(LogChoiceTest, SpecialAgentLogsOnlyToAFileItIsGiven) {
  struct Case {
    bool special, logging;
    std::string logFile;
    LogChoice expected;
  };
  const Case cases[] = {
      {false, false, "", {false, "/default", true, true}},
      {false, true, "", {true, "/default", true, true}},
      // A file named by -logfile may be anyone's: the guard never removes it.
      {false, false, "/mine", {true, "/mine", true, false}},
      {true, false, "", {false, "/default", false, true}},
      {true, true, "", {false, "/default", false, true}},  // -l names no file of its own
      {true, false, "/mine", {true, "/mine", true, false}},
  };
  for (const Case& c : cases) {
    API api;
    api.SpecialAgent = c.special;
    api.Logging = c.logging;
    api.LogFile = c.logFile;
    LogChoice got = logChoice(api, "/default");
    SCOPED_TRACE(std::to_string(c.special) + std::to_string(c.logging) + c.logFile);
    EXPECT_EQ(got.enabled, c.expected.enabled);
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.guard, c.expected.guard);
    if (got.guard) {
      EXPECT_EQ(got.removable, c.expected.removable);
    }
  }
}

}  // namespace

}  // namespace tallowbright
