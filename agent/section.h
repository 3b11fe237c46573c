#pragma once
// The Checkmk agent section, built in memory and written by the run in one piece.
#include <cstdint>
#include <string>

#include "agent/models.h"
#include "agent/platform/time_text.h"

// Appends the whole section (header, VALUES lines, COMPONENT block) to `out`.
void printAgentSection(std::string& out, const CounterInfo& cinfo,
                       const ServerStatus& systemstatus, const SystemInfo& systeminfo,
                       const WallClock& now = wallClockNowNs);
