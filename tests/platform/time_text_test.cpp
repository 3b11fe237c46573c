#include "agent/platform/time_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "tests/time_text_shape.h"

namespace tallowbright {

namespace {

constexpr int64_t kSec = 1000000000;
// 2025-03-04 09:15:02 UTC
constexpr int64_t kInstant = 1741079702;

ZoneLookup fixedZone(int64_t offset, std::string abbreviation) {
  return [=](int64_t) { return ZoneInfo{offset, abbreviation}; };
}

TEST(FormatTimePointTest, WritesDateTimeFractionOffsetZoneAndMonotonicReading) {
  struct Case {
    TimePoint t;
    ZoneLookup zone;
    std::string text;
  };
  const Case cases[] = {
      {{kInstant * kSec + 123456789, 1946711},
       fixedZone(3600, "CET"),
       "2025-03-04 10:15:02.123456789 +0100 CET m=+0.001946711"},
      {{kInstant * kSec, std::nullopt}, fixedZone(0, "UTC"), "2025-03-04 09:15:02 +0000 UTC"},
      {{kInstant * kSec + 500000000, std::nullopt},
       fixedZone(0, "UTC"),
       "2025-03-04 09:15:02.5 +0000 UTC"},
      {{kInstant * kSec + 120000000, std::nullopt},
       fixedZone(0, "UTC"),
       "2025-03-04 09:15:02.12 +0000 UTC"},
      {{kInstant * kSec + 1, std::nullopt},
       fixedZone(0, "UTC"),
       "2025-03-04 09:15:02.000000001 +0000 UTC"},
      {{kInstant * kSec, std::nullopt}, fixedZone(19800, "IST"), "2025-03-04 14:45:02 +0530 IST"},
      {{kInstant * kSec, std::nullopt}, fixedZone(-12600, "NST"), "2025-03-04 05:45:02 -0330 NST"},
      {{kInstant * kSec, std::nullopt}, fixedZone(-36000, "HST"), "2025-03-03 23:15:02 -1000 HST"},
      // A zone without an abbreviation shows its offset twice.
      {{kInstant * kSec, std::nullopt}, fixedZone(19800, ""), "2025-03-04 14:45:02 +0530 +0530"},
      {{kInstant * kSec, std::nullopt}, fixedZone(-16200, ""), "2025-03-04 04:45:02 -0430 -0430"},
      // New Year across the offset, and a leap day.
      {{1735687800 * kSec, std::nullopt}, fixedZone(3600, "CET"), "2025-01-01 00:30:00 +0100 CET"},
      {{1709186400 * kSec, std::nullopt}, fixedZone(0, "UTC"), "2024-02-29 06:00:00 +0000 UTC"},
      // Before the epoch: the fraction still counts forward within the second.
      {{-1, std::nullopt}, fixedZone(0, "UTC"), "1969-12-31 23:59:59.999999999 +0000 UTC"},
      {{0, 0}, fixedZone(0, "UTC"), "1970-01-01 00:00:00 +0000 UTC m=+0.000000000"},
      {{0, 3723 * kSec + 1},
       fixedZone(0, "UTC"),
       "1970-01-01 00:00:00 +0000 UTC m=+3723.000000001"},
      {{0, -(kSec + kSec / 2)},
       fixedZone(0, "UTC"),
       "1970-01-01 00:00:00 +0000 UTC m=-1.500000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatTimePoint(c.t, c.zone), c.text);
}

TEST(FormatTimePointTest, AsksTheZoneForTheWholeSecond) {
  std::vector<int64_t> asked;
  ZoneLookup zone = [&](int64_t s) {
    asked.push_back(s);
    return ZoneInfo{0, "UTC"};
  };
  formatTimePoint({kInstant * kSec + 999999999, std::nullopt}, zone);
  formatTimePoint({-1, std::nullopt}, zone);
  EXPECT_EQ(asked, (std::vector<int64_t>{kInstant, -1}));
}

// The machine's zone comes from TZ; restore it afterwards.
class LocalZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(LocalZoneTest, ReadsOffsetAndAbbreviation) {
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  ZoneInfo winter = localZone(kInstant);
  EXPECT_EQ(winter.offset_seconds, 3600);
  EXPECT_EQ(winter.abbreviation, "CET");
  ZoneInfo summer = localZone(kInstant + 120 * 86400);
  EXPECT_EQ(summer.offset_seconds, 7200);
  EXPECT_EQ(summer.abbreviation, "CEST");
  EXPECT_EQ(formatTimePoint({kInstant * kSec, std::nullopt}), "2025-03-04 10:15:02 +0100 CET");

  useZone("<+0530>-5:30");
  EXPECT_EQ(formatTimePoint({kInstant * kSec, std::nullopt}), "2025-03-04 14:45:02 +0530 +0530");
}

TEST(TimeTextShapeTest, TellsTheFormFromNearMisses) {
  EXPECT_TRUE(isTimeTextWithMonotonic("2025-03-04 10:15:02.123456789 +0100 CET m=+0.001946711"));
  EXPECT_TRUE(isTimeTextWithMonotonic("2025-03-04 10:15:02 -0330 -0330 m=+12.000000000"));
  EXPECT_FALSE(isTimeTextWithMonotonic("2025-03-04 10:15:02.120 +0100 CET m=+0.001946711"));
  EXPECT_FALSE(isTimeTextWithMonotonic("2025-03-04 10:15:02 +0100 CET"));
  EXPECT_FALSE(isTimeTextWithMonotonic("2025-03-04 10:15:02 +0100 CET m=+0.0019467"));
  EXPECT_FALSE(isTimeTextWithMonotonic("2025-03-04 10:15:02 +0100  m=+0.001946711"));
}

TEST(NowWithMonotonicTest, CarriesAReadingFromProcessStart) {
  TimePoint first = nowWithMonotonic();
  TimePoint second = nowWithMonotonic();
  ASSERT_TRUE(first.mono_ns.has_value());
  ASSERT_TRUE(second.mono_ns.has_value());
  EXPECT_GT(*first.mono_ns, 0);
  EXPECT_GE(*second.mono_ns, *first.mono_ns);
  EXPECT_GT(first.unix_ns, kInstant * kSec);  // a real wall-clock reading, not zero
  std::string text = formatTimePoint(first);
  EXPECT_TRUE(isTimeTextWithMonotonic(text)) << text;
}

TEST(FormatDurationTest, PicksTheUnitLikeTheLogShowsIt) {
  struct Case {
    int64_t ns;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {850, "850ns"},
      {999, "999ns"},
      {1000, "1\u00b5s"},
      {12500, "12.5\u00b5s"},
      {999999, "999.999\u00b5s"},
      {1000000, "1ms"},
      {123456789, "123.456789ms"},
      {999999999, "999.999999ms"},
      {kSec, "1s"},
      {kSec + kSec / 2, "1.5s"},
      {kSec + 1, "1.000000001s"},
      {59 * kSec, "59s"},
      {60 * kSec, "1m0s"},
      {123 * kSec + kSec / 4, "2m3.25s"},
      {3600 * kSec, "1h0m0s"},
      {3600 * kSec + 1, "1h0m0.000000001s"},
      {90061 * kSec, "25h1m1s"},
      {-850, "-850ns"},
      {-(kSec + kSec / 2), "-1.5s"},
      {-12500, "-12.5\u00b5s"},
      {INT64_MAX, "2562047h47m16.854775807s"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDuration(c.ns), c.text) << c.ns;
}

}  // namespace

}  // namespace tallowbright
