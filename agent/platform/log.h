#pragma once
// The diagnostic log: one line per event, appended to an existing file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/platform/error.h"

namespace tallowbright {

extern std::string logPath;  // "./log.txt" until the run sets the real path
extern bool loggingenabled;  // off until the run sets it from -l

inline constexpr int64_t kLogSizeLimit = 67108864;

// Appends the operands joined by one space and a line feed, when logging is on.
// Control bytes inside the operands are escaped (escapeLogText), so that text
// from a server can neither forge a line of its own nor steer a terminal that
// shows the log. Writes only to an
// existing regular file (a symbolic link to one is followed); never creates the
// file, never reports a failure and never throws: a line that finds no memory
// is left out.
void log(std::string_view a) noexcept;
void log(std::string_view a, std::string_view b) noexcept;
// Texts held as std::string or literals, which would otherwise also match the Error form.
void log(std::string_view a, const std::string& b) noexcept;
template <size_t N>
void log(std::string_view a, const char (&b)[N]) noexcept {
  log(a, std::string_view(b));
}
void log(std::string_view a, int64_t b) noexcept;
void log(std::string_view a, const Error& b) noexcept;

// Appends `text` as it is held, line breaks and all: the reply bodies of debug
// mode, which are logged as received.
void logVerbatim(std::string_view text) noexcept;

// Size guard: creates a missing log file empty with mode 0640 (narrowed by the
// umask; an existing file's mode is left alone). A file over the limit is
// removed when `removable` (the default log path, the program's own);
// otherwise, a file the run was only pointed at, it is kept and the log is
// switched off for this run, and the returned text says so. Through a
// symbolic link it acts on the file the link points to; the link stays.
Error checkAndClearLog(bool removable = true);

}  // namespace tallowbright
