#include "agent/section/license.h"

#include <cmath>
#include <limits>

#include "agent/platform/error.h"
#include "agent/platform/log.h"
#include "agent/platform/text.h"
#include "agent/section/section_text.h"

namespace tallowbright {

namespace {

// 128-bit arithmetic (a GCC/Clang extension) for differences beyond int64.
__extension__ using int128 = __int128;

constexpr int64_t kNsPerHour = 3600000000000;
constexpr int64_t kNsPerDay = 24 * kNsPerHour;

bool isLeapYear(int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

unsigned lastDayOfMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && isLeapYear(y)) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
// Pure arithmetic: no time zone is involved and any four-digit year works.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads "YYYYMMDD" as days since the epoch.
Result<int64_t> readExpiryDate(std::string_view text) {
  if (text.size() != 8) return {0, "want exactly eight digits YYYYMMDD"};
  unsigned digits[8];
  for (size_t i = 0; i < 8; ++i) {
    // ASCII digits only: no locale, no sign, no other scripts' digits.
    if (text[i] < '0' || text[i] > '9') return {0, "want exactly eight digits YYYYMMDD"};
    digits[i] = static_cast<unsigned>(text[i] - '0');
  }
  const int64_t y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const unsigned m = digits[4] * 10 + digits[5];
  const unsigned d = digits[6] * 10 + digits[7];
  if (m < 1 || m > 12) return {0, "month out of range"};
  if (d < 1 || d > lastDayOfMonth(y, m)) return {0, "day out of range"};
  return {daysFromCivil(y, m, d), std::nullopt};
}

}  // namespace

std::optional<int64_t> calculateLicenseDaysRemaining(std::string_view date, const WallClock& now) {
  const Result<int64_t> expiry = readExpiryDate(date);
  if (expiry.error) {
    // A date is eight digits: whatever the server sent, the line stays short.
    log("cannot read license expiry date " + cutForLog(date, quoteForLog) + ": " + *expiry.error);
    return std::nullopt;
  }
  // Dates centuries away lie beyond an int64 count of nanoseconds: work in
  // 128 bits and clamp the elapsed time to the nearest int64 limit.
  const int128 elapsed128 =
      static_cast<int128>(now()) - static_cast<int128>(expiry.value) * kNsPerDay;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t elapsed = elapsed128 > kMax   ? kMax
                          : elapsed128 < kMin ? kMin
                                              : static_cast<int64_t>(elapsed128);
  // Whole hours exactly, then the fraction: a double alone would round large counts.
  const double hours = static_cast<double>(elapsed / kNsPerHour) +
                       static_cast<double>(elapsed % kNsPerHour) / 3.6e12;
  return -static_cast<int64_t>(std::trunc(hours / 24));
}

void printLicenseStatus(std::string& out, const SystemInfo& systeminfo, const WallClock& now) {
  const std::optional<int64_t> daysleft =
      calculateLicenseDaysRemaining(systeminfo.Data.Kelto.License.ExpiryDate, now);
  if (!daysleft) {
    out += "COMPONENT|LICENSE|License unlimited.|0\n";
    return;
  }
  if (*daysleft == 1) {
    out += "COMPONENT|LICENSE|1 day left on your license.|2\n";
    return;
  }
  const int level = *daysleft <= 10 ? 2 : *daysleft <= 30 ? 1 : 0;
  out += "COMPONENT|LICENSE|";
  appendInt(out, *daysleft);
  out += " days left on your license.|";
  appendInt(out, level);
  out += '\n';
}

}  // namespace tallowbright
