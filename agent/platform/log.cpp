#include "agent/platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "agent/platform/local_file.h"
#include "agent/platform/text.h"

namespace tallowbright {

std::string logPath = "./log.txt";
bool loggingenabled = false;

namespace {

// The log holds host names, serial numbers and, in debug mode, configuration
// data: not for every local user.
constexpr mode_t kLogFileMode = 0640;

void appendLine(std::string line) {
  if (!loggingenabled) return;
  // No O_CREAT: only the size guard creates the file, so a file it removed
  // stays gone for the rest of the run. A FIFO or device in its place is never
  // written: the log must not hold up the run.
  Result<int> fd = openRegularFile(logPath, O_WRONLY | O_APPEND);
  if (fd.error) return;
  line += '\n';
  ssize_t written;
  do {
    written = ::write(fd.value, line.data(), line.size());  // one write keeps the line whole
  } while (written < 0 && errno == EINTR);
  ::close(fd.value);
}

// Building a line takes memory. A line that cannot be built is left out,
// as one that cannot be written is: the log never fails the run, and a run
// short of memory still ends the way it would have without its log.
template <class Build>
void appendBuilt(Build build) noexcept {
  if (!loggingenabled) return;
  try {
    appendLine(build());
  } catch (const std::exception&) {
  }
}

// Two operands, each escaped, joined by one space.
std::string joined(std::string_view a, std::string_view b) {
  std::string line = escapeLogText(a);
  line += ' ';
  line += escapeLogText(b);
  return line;
}

}  // namespace

void log(std::string_view a) noexcept {
  appendBuilt([&] { return escapeLogText(a); });
}

void log(std::string_view a, std::string_view b) noexcept {
  appendBuilt([&] { return joined(a, b); });
}

void log(std::string_view a, const std::string& b) noexcept {
  log(a, std::string_view(b));
}

void log(std::string_view a, int64_t b) noexcept {
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, "%" PRId64, b);
  log(a, std::string_view(digits, static_cast<size_t>(n)));
}

void log(std::string_view a, const Error& b) noexcept {
  appendBuilt([&] { return joined(a, errorText(b)); });
}

void logVerbatim(std::string_view text) noexcept {
  appendBuilt([&] { return std::string(text); });
}

Error checkAndClearLog(bool removable) {
  struct stat st {};
  if (::stat(logPath.c_str(), &st) != 0) {
    // Without O_TRUNC whatever appeared meanwhile keeps its contents, and
    // O_NONBLOCK keeps a FIFO put there from holding up the run.
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, kLogFileMode);
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= kLogSizeLimit) return std::nullopt;
  if (!removable) {
    // Any file may be named here, a system log among them: not ours to remove.
    loggingenabled = false;
    return "log file " + quoteText(logPath) + " is over " + std::to_string(kLogSizeLimit) +
           " bytes: kept as it is, and this run does not log";
  }
  // A log reached through a symbolic link is the file it points to: that file
  // goes, and the administrator's link stays (the next run's guard creates the
  // file again through it).
  std::unique_ptr<char, decltype(&std::free)> target(::realpath(logPath.c_str(), nullptr),
                                                     &std::free);
  if (target) ::unlink(target.get());
  return std::nullopt;
}

}  // namespace tallowbright
