#pragma once
// Text forms of points in time and durations, as the diagnostic log writes them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallowbright {

// A wall-clock reading (nanoseconds since the Unix epoch), optionally taken
// together with the monotonic clock (nanoseconds since process start).
struct TimePoint {
  int64_t unix_ns = 0;
  std::optional<int64_t> mono_ns;
};

// The local zone at one instant: offset east of UTC and abbreviation ("" if none).
struct ZoneInfo {
  int64_t offset_seconds = 0;
  std::string abbreviation;
};
using ZoneLookup = std::function<ZoneInfo(int64_t unix_seconds)>;

// The machine's local zone (localtime_r).
ZoneInfo localZone(int64_t unix_seconds);

// Wall clock now, with the monotonic reading counted from process start.
TimePoint nowWithMonotonic();
// Wall clock now, nanoseconds since the epoch.
int64_t wallClockNowNs();

// "2025-03-04 10:15:02.123456789 +0100 CET m=+0.001946711"
std::string formatTimePoint(const TimePoint& t, const ZoneLookup& zone = localZone);
// "0s", "850ns", "12.5µs", "123.456789ms", "1.5s", "2m3.25s", "1h0m0s", "-1.5s"
std::string formatDuration(int64_t ns);

// Source of the wall-clock time in nanoseconds since the epoch; tests inject one.
using WallClock = std::function<int64_t()>;

}  // namespace tallowbright
