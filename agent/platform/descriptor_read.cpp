#include "agent/platform/descriptor_read.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallowbright {

Result<std::string> readDescriptor(int fd, size_t maxBytes,
                                   std::chrono::steady_clock::time_point deadline) {
  const std::string name = "descriptor " + std::to_string(fd);
  std::string data;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // How much came is left out: it would tell a password's length.
      return {{},
              "cannot read " + name + ": " +
                  (data.empty() ? "nothing came in time" : "data came but no end of file in time")};
    }
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {{}, "cannot read " + name + ": " + std::strerror(errno)};
    if (ready == 0) continue;
    if (p.revents & POLLNVAL) return {{}, "cannot read " + name + ": " + std::strerror(EBADF)};
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return {{}, "cannot read " + name + ": " + std::strerror(errno)};
    if (n == 0) return {std::move(data), std::nullopt};
    if (data.size() + static_cast<size_t>(n) > maxBytes) {
      return {{}, "cannot read " + name + ": more than " + std::to_string(maxBytes) + " bytes"};
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace tallowbright
