#include "agent/settings/option_values.h"

#include <gtest/gtest.h>

#include <limits>

namespace tallowbright {

namespace {

TEST(OptionValuesTest, RangesTheParserCannotJudge) {
  struct Case {
    int64_t timeout, fd;
    const char* error;
  };
  const Case cases[] = {
      {0, -1, nullptr},  // neither given
      {5, 0, nullptr},
      {3600, 2147483647, nullptr},
      {4, -1, "invalid value \"4\" for flag -timeout: not within 5 to 3600 seconds"},
      {3601, -1, "invalid value \"3601\" for flag -timeout: not within 5 to 3600 seconds"},
      {-5, -1, "invalid value \"-5\" for flag -timeout: not within 5 to 3600 seconds"},
      {0, -2, "invalid value \"-2\" for flag -password-fd: not a descriptor number"},
      {0, 2147483648,
       "invalid value \"2147483648\" for flag -password-fd: not a descriptor number"},
  };
  for (const Case& c : cases) {
    API api;
    api.Timeout = c.timeout;
    api.PasswordFd = c.fd;
    EXPECT_EQ(checkOptionValues(api), c.error ? Error(c.error) : std::nullopt)
        << c.timeout << " " << c.fd;
  }
}
// What the parser hands back after the options: refused in special-agent
// mode, ignored as before in plug-in mode.
TEST(CheckOptionValuesTest, ArgumentsAfterTheOptionsOnlyMatterToASpecialAgent) {
  for (bool special : {false, true}) {
    API api;
    api.SpecialAgent = special;
    FlagParse parsed;
    parsed.rest = {"10", "-proxy", "none"};
    Error e = checkOptionValues(api, parsed);
    if (special) {
      EXPECT_EQ(e, "unexpected argument \"10\" after the options");
    } else {
      EXPECT_EQ(e, std::nullopt);
    }
    parsed.rest.clear();
    EXPECT_EQ(checkOptionValues(api, parsed), std::nullopt);
  }
}

}  // namespace

}  // namespace tallowbright
