#include "agent/platform/time_text.h"

#include <time.h>

namespace tallowbright {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t clockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// Read while the program loads, so monotonic readings count from process start.
const int64_t kProcessStartMonoNs = clockNs(CLOCK_MONOTONIC);

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 to year, month, day in the proleptic Gregorian calendar.
void civilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

void appendPadded(std::string& out, uint64_t v, int width) {
  std::string digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// "+hhmm" or "-hhmm"; seconds of the offset are dropped.
void appendOffset(std::string& out, int64_t offset_seconds) {
  int64_t minutes = offset_seconds / 60;
  out += minutes < 0 ? '-' : '+';
  uint64_t abs = minutes < 0 ? 0 - static_cast<uint64_t>(minutes) : static_cast<uint64_t>(minutes);
  appendPadded(out, abs / 60, 2);
  appendPadded(out, abs % 60, 2);
}

// Writes the low `prec` digits of v as a fraction without trailing zeros,
// prepending to `out`; returns v without those digits.
uint64_t prependFraction(std::string& out, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    char digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) out.insert(out.begin(), digit);
    v /= 10;
  }
  if (print) out.insert(out.begin(), '.');
  return v;
}

void prependInt(std::string& out, uint64_t v) {
  out.insert(0, std::to_string(v));
}

}  // namespace

ZoneInfo localZone(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  return {local.tm_gmtoff, local.tm_zone ? local.tm_zone : ""};
}

int64_t wallClockNowNs() {
  return clockNs(CLOCK_REALTIME);
}

TimePoint nowWithMonotonic() {
  TimePoint t;
  t.unix_ns = clockNs(CLOCK_REALTIME);
  t.mono_ns = clockNs(CLOCK_MONOTONIC) - kProcessStartMonoNs;
  return t;
}

std::string formatTimePoint(const TimePoint& t, const ZoneLookup& zone) {
  const int64_t seconds = floorDiv(t.unix_ns, kNsPerSecond);
  const int64_t nanos = t.unix_ns - seconds * kNsPerSecond;
  const ZoneInfo z = zone(seconds);
  const int64_t local = seconds + z.offset_seconds;
  const int64_t days = floorDiv(local, 86400);
  const int64_t of_day = local - days * 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days, year, month, day);

  std::string out;
  if (year < 0) out += '-';
  appendPadded(out, year < 0 ? 0 - static_cast<uint64_t>(year) : static_cast<uint64_t>(year), 4);
  out += '-';
  appendPadded(out, month, 2);
  out += '-';
  appendPadded(out, day, 2);
  out += ' ';
  appendPadded(out, static_cast<uint64_t>(of_day / 3600), 2);
  out += ':';
  appendPadded(out, static_cast<uint64_t>(of_day / 60 % 60), 2);
  out += ':';
  appendPadded(out, static_cast<uint64_t>(of_day % 60), 2);
  if (nanos != 0) {
    std::string fraction;
    prependFraction(fraction, static_cast<uint64_t>(nanos), 9);
    out += fraction;
  }
  out += ' ';
  appendOffset(out, z.offset_seconds);
  out += ' ';
  if (z.abbreviation.empty()) {
    appendOffset(out, z.offset_seconds);
  } else {
    out += z.abbreviation;
  }

  if (t.mono_ns) {
    const int64_t m = *t.mono_ns;
    const uint64_t abs = m < 0 ? 0 - static_cast<uint64_t>(m) : static_cast<uint64_t>(m);
    out += " m=";
    out += m < 0 ? '-' : '+';
    out += std::to_string(abs / kNsPerSecond);
    out += '.';
    appendPadded(out, abs % kNsPerSecond, 9);
  }
  return out;
}

std::string formatDuration(int64_t ns) {
  const bool negative = ns < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  std::string out;
  if (u < static_cast<uint64_t>(kNsPerSecond)) {
    if (u == 0) return "0s";
    int prec = 0;
    if (u < 1000) {
      out = "ns";
    } else if (u < 1000000) {
      prec = 3;
      out = "\u00b5s";
    } else {
      prec = 6;
      out = "ms";
    }
    u = prependFraction(out, u, prec);
    prependInt(out, u);
  } else {
    out = "s";
    u = prependFraction(out, u, 9);
    prependInt(out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(out.begin(), 'm');
      prependInt(out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(out.begin(), 'h');
        prependInt(out, u);
      }
    }
  }
  if (negative) out.insert(out.begin(), '-');
  return out;
}

}  // namespace tallowbright
