#pragma once
// Days left on the server's licence and its COMPONENT line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/platform/time_text.h"
#include "agent/records/reply_records.h"

namespace tallowbright {

// Whole days from now to midnight UTC of `date` ("YYYYMMDD"), truncated toward
// zero: positive ahead of expiry, negative after it. std::nullopt when `date`
// is no such date; that case writes one log line quoting the text.
std::optional<int64_t> calculateLicenseDaysRemaining(std::string_view date,
                                                     const WallClock& now = wallClockNowNs);

// Appends "COMPONENT|LICENSE|..." for the licence's expiry date; an unreadable
// date counts as an unlimited licence.
void printLicenseStatus(std::string& out, const SystemInfo& systeminfo,
                        const WallClock& now = wallClockNowNs);

}  // namespace tallowbright
