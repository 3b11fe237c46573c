/*
 * Checks how a YYYYMMDD licence expiry date becomes a count of days left against an injected wall
 * clock. It also checks how printLicenseStatus turns that count into a COMPONENT line with a
 * level, and how unreadable dates are rejected and logged. Clocks from clockAt are frozen, so
 * every count is exact. LicenseLogTest sends the diagnostic log to a TempLog, so each test can
 * read back the lines its calls wrote.
 */
#include "agent/section/license.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "agent/platform/log.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

// Times are int64 nanoseconds since the epoch, as a WallClock returns them.
constexpr int64_t kNsPerHour = 3600LL * 1000000000LL;
constexpr int64_t kNsPerDay = 24 * kNsPerHour;
// 2025-06-15 00:00:00 UTC.
constexpr int64_t kJune15 = 1749945600LL * 1000000000LL;

// The lambda captures ns by value, so the clock returns the same instant on every read.
WallClock clockAt(int64_t ns) {
  return [ns] { return ns; };
}

// Switches the diagnostic log to a fresh temporary file for one test.
class LicenseLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> logLines() const { return log_.lines(); }
  std::string logText() const { return log_.contents(); }

  TempLog log_;
};

// Only the expiry date is set; every other field of SystemInfo keeps its default.
SystemInfo withExpiry(std::string date) {
  SystemInfo si;
  si.Data.Kelto.License.ExpiryDate = std::move(date);
  return si;
}

struct CountCase {
  const char* what;
  int64_t nowMinusExpiry;  // positive once the licence has expired
  int64_t days;
  const char* line;
};

// Days are the remaining time divided by one day and truncated toward zero, so 36 h ahead gives 1
// and 36 h past gives -1, not -2. The word day is singular only for exactly 1. The level is 2 up
// to 10 days (every negative count included), 1 from 11 to 30, and 0 from 31 on.
TEST(LicenseDaysTest, CountsWholeDaysTowardZeroAndPicksTheLineForm) {
  const CountCase cases[] = {
      {"36 h ahead", -36 * kNsPerHour, 1, "COMPONENT|LICENSE|1 day left on your license.|2\n"},
      {"12 h ahead", -12 * kNsPerHour, 0, "COMPONENT|LICENSE|0 days left on your license.|2\n"},
      {"1 ns ahead", -1, 0, "COMPONENT|LICENSE|0 days left on your license.|2\n"},
      {"at expiry", 0, 0, "COMPONENT|LICENSE|0 days left on your license.|2\n"},
      {"12 h past", 12 * kNsPerHour, 0, "COMPONENT|LICENSE|0 days left on your license.|2\n"},
      {"36 h past", 36 * kNsPerHour, -1, "COMPONENT|LICENSE|-1 days left on your license.|2\n"},
      {"5 d 7 h past", 5 * kNsPerDay + 7 * kNsPerHour, -5,
       "COMPONENT|LICENSE|-5 days left on your license.|2\n"},
      {"2 days ahead", -2 * kNsPerDay, 2, "COMPONENT|LICENSE|2 days left on your license.|2\n"},
      {"10 days", -10 * kNsPerDay, 10, "COMPONENT|LICENSE|10 days left on your license.|2\n"},
      {"1 ns short of 11 days", -11 * kNsPerDay + 1, 10,
       "COMPONENT|LICENSE|10 days left on your license.|2\n"},
      {"11 days", -11 * kNsPerDay, 11, "COMPONENT|LICENSE|11 days left on your license.|1\n"},
      {"30 days", -30 * kNsPerDay, 30, "COMPONENT|LICENSE|30 days left on your license.|1\n"},
      {"31 days", -31 * kNsPerDay, 31, "COMPONENT|LICENSE|31 days left on your license.|0\n"},
      {"45 days 23 h", -45 * kNsPerDay - 23 * kNsPerHour, 45,
       "COMPONENT|LICENSE|45 days left on your license.|0\n"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WallClock now = clockAt(kJune15 + c.nowMinusExpiry);
    EXPECT_EQ(calculateLicenseDaysRemaining("20250615", now), c.days);
    std::string out;
    printLicenseStatus(out, withExpiry("20250615"), now);
    EXPECT_EQ(out, c.line);
  }
}

TEST(LicenseDaysTest, FarDatesClampTheElapsedTimeToTheInt64Range) {
  // The largest elapsed time an int64 count of nanoseconds holds, in whole days.
  const int64_t kLimitDays = std::numeric_limits<int64_t>::max() / kNsPerDay;
  // INT64_MAX nanoseconds is just short of 106752 days, so any clamped elapsed time truncates to
  // 106751 whole days.
  ASSERT_EQ(kLimitDays, 106751);
  const WallClock now = clockAt(kJune15);
  EXPECT_EQ(calculateLicenseDaysRemaining("25000101", now), kLimitDays);
  EXPECT_EQ(calculateLicenseDaysRemaining("99991231", now), kLimitDays);
  // Dates before the range clamp to the same magnitude, negated, rather than wrapping around.
  EXPECT_EQ(calculateLicenseDaysRemaining("17000101", now), -kLimitDays);
  EXPECT_EQ(calculateLicenseDaysRemaining("00010101", now), -kLimitDays);
  // Relative to the epoch, 2300 lies beyond the range as well.
  EXPECT_EQ(calculateLicenseDaysRemaining("23000101", clockAt(0)), kLimitDays);
  EXPECT_EQ(calculateLicenseDaysRemaining("16000101", clockAt(0)), -kLimitDays);
  // From 2025, 2300 is still in range and counts exactly.
  EXPECT_EQ(calculateLicenseDaysRemaining("23000101", now), 100276);

  // The clamped negative count prints like any other expired count, with level 2.
  std::string out;
  printLicenseStatus(out, withExpiry("17000101"), now);
  EXPECT_EQ(out, "COMPONENT|LICENSE|-106751 days left on your license.|2\n");
}

// If midnight were taken in local time, the Kolkata expiry would fall 5.5 h earlier. Then 23 h
// past would become 28.5 h past, a count of -1, and 26 h ahead would become 20.5 h, a count of 0.
TEST(LicenseDaysTest, ExpiryIsMidnightUtcWhateverTheLocalZone) {
  // TZ is saved so it can be restored for the rest of the process; tzset makes the C library
  // reread the variable each time it changes.
  const char* saved = getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  // Make sure the zone took effect, or the test proves nothing.
  time_t t = 0;
  struct tm local {};
  localtime_r(&t, &local);
  const long offset = local.tm_gmtoff;

  // A zone-dependent reading would move the expiry 5.5 h earlier and change both counts.
  const auto pastBy23h =
      calculateLicenseDaysRemaining("20250615", clockAt(kJune15 + 23 * kNsPerHour));
  const auto aheadBy26h =
      calculateLicenseDaysRemaining("20250615", clockAt(kJune15 - 26 * kNsPerHour));

  if (saved) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  // These checks run only after TZ is restored, so a failing ASSERT cannot leave Kolkata set for
  // later tests. 19800 s is the zone's +5:30 offset.
  ASSERT_EQ(offset, 19800);
  EXPECT_EQ(pastBy23h, 0);
  EXPECT_EQ(aheadBy26h, 1);
}

// Leap days follow the Gregorian rule: 2000 is divisible by 400 and has 29 February, while 1900 is
// a century year not divisible by 400 and has none. Day 00, day 32 and 31 April are rejected as
// well.
TEST(LicenseDaysTest, AcceptsRealDaysOnly) {
  // From 2024-02-29 there are 366 days to 1 March 2025, 92 more to 1 June and 14 to the 15th. That
  // makes 472, negative because the date is in the past.
  const WallClock now = clockAt(kJune15);
  const struct {
    const char* date;
    bool valid;
  } cases[] = {
      {"20240229", true},  {"20000229", true},  {"20230229", false}, {"19000229", false},
      {"20250230", false}, {"20250431", false}, {"20250430", true},  {"20251231", true},
      {"20250101", true},  {"20250131", true},  {"20250132", false}, {"20250100", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(calculateLicenseDaysRemaining(c.date, now).has_value(), c.valid);
  }
  // 2024-02-29 lies 472 days before 2025-06-15.
  EXPECT_EQ(calculateLicenseDaysRemaining("20240229", now), -472);
}

// Each rejected date writes exactly one log line, quoting the date as given. This covers wrong
// length, padding, signs, separators, non-ASCII digits and impossible calendar days. Lines come in
// call order, so comparing the line count with the case count catches any call that logs twice or
// not at all.
TEST_F(LicenseLogTest, UnreadableDatesAreLoggedOnceEachAndGiveNoCount) {
  const WallClock now = clockAt(kJune15);
  const char* cases[] = {
      "",
      "2025-01-01",
      " 20250101",
      "20250101 ",
      "2025010",
      "202501011",
      "20251301",
      "20250001",
      "20250230",
      "20230229",
      "+2025010",
      "-2025010",
      "2025010a",
      "2025 101",
      // fullwidth and Arabic-Indic digits: digits, but not ASCII ones
      "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x95\xef\xbc\x90\xef\xbc\x91\xef\xbc\x90\xef\xbc"
      "\x91",
      "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5\xd9\xa0\xd9\xa1\xd9\xa0\xd9\xa1",
  };
  for (const char* date : cases) {
    SCOPED_TRACE(date);
    EXPECT_EQ(calculateLicenseDaysRemaining(date, now), std::nullopt);
  }
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("expiry date \"" + std::string(cases[i]) + "\""), std::string::npos)
        << lines[i];
  }
}

TEST_F(LicenseLogTest, ControlCharactersInTheDateCannotBreakTheLogLine) {
  // CR, LF and the 0x01 byte are written as the escapes \r, \n and \x01 inside the quotes. The log
  // therefore gets one line, ended by its own newline, and no raw CR.
  EXPECT_EQ(calculateLicenseDaysRemaining("2025\r\n0101\x01", clockAt(kJune15)), std::nullopt);
  const std::string text = logText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // exactly one line
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find(R"("2025\r\n0101\x01")"), std::string::npos) << text;
}

// The date is quoted in the line, so its quotes and backslashes are escaped,
// and a C1 control is written once as \u00NN, not escaped twice.
TEST_F(LicenseLogTest, QuotesBackslashesAndC1ControlsInTheDateAreEscapedOnce) {
  // The expected line shows the message format: the quoted, escaped date, a colon, then the
  // reason.
  EXPECT_EQ(calculateLicenseDaysRemaining("20\"25\\01\xC2\x85"
                                          "01",
                                          clockAt(kJune15)),
            std::nullopt);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            R"(cannot read license expiry date "20\"25\\01\u008501": want exactly eight digits )"
            "YYYYMMDD");
}

// A date of one MiB plus one byte is logged as its first 4096 bytes, three dots and its full
// length of 1048577 bytes. This keeps the log line bounded.
TEST_F(LicenseLogTest, AHugeDateIsLoggedCutWithItsLength) {
  const std::string date = "2" + std::string(1 << 20, '0');
  EXPECT_EQ(calculateLicenseDaysRemaining(date, clockAt(kJune15)), std::nullopt);
  const std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "cannot read license expiry date \"" + date.substr(0, 4096) + "\"... (" +
                          std::to_string(date.size()) +
                          " bytes): want exactly eight digits YYYYMMDD");
}

// Empty, missing and misformatted dates all print the unlimited line at level 0. Each of the three
// calls logs its own line, including the one for the default SystemInfo.
TEST_F(LicenseLogTest, UnreadableDateIsAnUnlimitedLicence) {
  std::string out;
  printLicenseStatus(out, withExpiry(""), clockAt(kJune15));
  printLicenseStatus(out, SystemInfo{}, clockAt(kJune15));
  printLicenseStatus(out, withExpiry("2025-12-31"), clockAt(kJune15));
  EXPECT_EQ(out,
            "COMPONENT|LICENSE|License unlimited.|0\n"
            "COMPONENT|LICENSE|License unlimited.|0\n"
            "COMPONENT|LICENSE|License unlimited.|0\n");
  EXPECT_EQ(logLines().size(), 3u);
}

TEST_F(LicenseLogTest, ReadableDatesWriteNoLogLine) {
  // 2025-07-16 midnight is exactly 31 days after the frozen clock, and a readable date leaves the
  // log empty.
  EXPECT_EQ(calculateLicenseDaysRemaining("20250716", clockAt(kJune15)), 31);
  EXPECT_TRUE(logText().empty());
}

}  // namespace

}  // namespace tallowbright
