#include "agent/platform/fd_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace tallowbright {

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
  // A blocking pipe or socket would hold a write() of more than it has room
  // for until a reader takes it, past any deadline. Waiting for room first and
  // writing no more than PIPE_BUF at a time, which a pipe with room takes at
  // once, keeps the deadline. Regular files take everything at once.
  struct stat st {};
  const bool paced = deadline && (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0 &&
                     ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
  auto deadlinePassed = [&] {
    return Error::deadlineExceeded("the run's deadline passed with " +
                                   std::to_string(whole - text.size()) + " of " +
                                   std::to_string(whole) + " bytes written");
  };
  while (!text.empty()) {
    if (paced && !waitWritable(fd, deadline)) return deadlinePassed();
    const size_t piece = paced ? std::min<size_t>(text.size(), PIPE_BUF) : text.size();
    ssize_t n = ::write(fd, text.data(), piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitWritable(fd, deadline)) continue;
      return deadlinePassed();
    }
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) return std::string(std::strerror(EIO));
    text.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

}  // namespace tallowbright
