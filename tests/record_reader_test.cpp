#include "agent/record_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Short numbers take a fast path, long ones the checked conversion; both must
// agree at the edges of the 64-bit range and on what is not an integer.
TEST(RecordReaderTest, ParseIntegerAcrossBothPaths) {
  struct Case {
    std::string raw;
    std::optional<int64_t> want;
  };
  std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"-1", -1},
      {"999999999999999999", 999999999999999999},    // 18 digits: fast path
      {"-999999999999999999", -999999999999999999},  // 18 digits: fast path
      {"1000000000000000000", 1000000000000000000},  // 19 digits: checked
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"-2.5E-3", std::nullopt},
      {"12345678901234567.5", std::nullopt},
      {"1234567890123456789.5", std::nullopt},
  };
  for (const Case& c : cases) {
    int64_t v = 42;
    bool ok = parseInteger(c.raw, v);
    EXPECT_EQ(ok, c.want.has_value()) << c.raw;
    EXPECT_EQ(v, c.want.value_or(42)) << c.raw;  // untouched when it fails
  }
}

}  // namespace
