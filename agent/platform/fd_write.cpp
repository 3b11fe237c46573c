#include "agent/platform/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` takes more; false when the deadline passed first.
bool waitWritable(int fd, const std::optional<Clock::time_point>& deadline) {
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeoutMs = static_cast<int>(std::min<int64_t>(left, 60000));
    }
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, timeoutMs);
    if (n > 0) return true;  // writable, or an error the next write reports
    if (n < 0 && errno != EINTR) return true;
  }
}

}  // namespace

Error writeAll(int fd, std::string_view text, std::optional<Clock::time_point> deadline) {
  const size_t whole = text.size();
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitWritable(fd, deadline)) continue;
      return Error::deadlineExceeded("the run's deadline passed with " +
                                     std::to_string(whole - text.size()) + " of " +
                                     std::to_string(whole) + " bytes written");
    }
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) return std::string(std::strerror(EIO));
    text.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}
