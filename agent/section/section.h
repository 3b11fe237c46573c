#pragma once
// The Checkmk agent section, built in memory and written by the run in one piece.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/platform/time_text.h"
#include "agent/records/reply_records.h"

namespace tallowbright {

inline constexpr const char* kSectionHeader = "<<<tallowbright_suite_v2:sep(124)>>>";

// Appends the whole section (header, VALUES lines, COMPONENT block) to `out`.
void printAgentSection(std::string& out, const CounterInfo& cinfo, const ServerStatus& systemstatus,
                       const SystemInfo& systeminfo, const WallClock& now = wallClockNowNs);

// Appends "VALUES|<componentname>|<description>|<Value>|<Min>|<Max>".
void printComponentValues(std::string& out, std::string_view componentname,
                          std::string_view description, const Counter& counter);

// The sum of the seven channels' current values, clamped to the int64 range.
int64_t calculateTotalJobsCounter(const ActiveJobs& activejobs);

}  // namespace tallowbright
