// Temporary link placeholders until the run skeleton and the log land; that work deletes this file.
#include "agent/api.h"
#include "agent/logger.h"
#include "agent/platform/time_text.h"
#include "agent/run.h"
std::string logPath = "./log.txt";
bool loggingenabled = false;
void log(std::string_view) {}
void log(std::string_view, std::string_view) {}
void log(std::string_view, int64_t) {}
void log(std::string_view, const Error&) {}
void checkAndClearLog() {}
ZoneInfo localZone(int64_t) { return {}; }
TimePoint nowWithMonotonic() { return {}; }
int64_t wallClockNowNs() { return 0; }
std::string formatTimePoint(const TimePoint&, const ZoneLookup&) { return {}; }
std::string formatDuration(int64_t) { return {}; }
void fillEmptyArguments(API&) {}
int runAgent(int, char**) { return 1; }
