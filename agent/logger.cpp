#include "agent/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::string logPath = "./log.txt";
bool loggingenabled = false;

namespace {

void appendLine(std::string line) {
  if (!loggingenabled) return;
  // No O_CREAT: only the size guard creates the file, so a file it removed
  // stays gone for the rest of the run.
  int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  line += '\n';
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());  // one write keeps the line whole
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace

void log(std::string_view a) {
  if (!loggingenabled) return;
  appendLine(std::string(a));
}

void log(std::string_view a, std::string_view b) {
  if (!loggingenabled) return;
  std::string line(a);
  line += ' ';
  line += b;
  appendLine(std::move(line));
}

void log(std::string_view a, const std::string& b) {
  log(a, std::string_view(b));
}

void log(std::string_view a, int64_t b) {
  log(a, std::string_view(std::to_string(b)));
}

void log(std::string_view a, const Error& b) {
  log(a, std::string_view(errorText(b)));
}

void checkAndClearLog() {
  struct stat st {};
  if (::stat(logPath.c_str(), &st) != 0) {
    int fd = ::open(logPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
    return;
  }
  if (st.st_size > kLogSizeLimit) ::unlink(logPath.c_str());
}
