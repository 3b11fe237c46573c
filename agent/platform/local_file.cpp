#include "agent/platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tallowbright {

namespace {

std::string notRegular(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISCHR(mode)) return "not a regular file but a character device";
  if (S_ISBLK(mode)) return "not a regular file but a block device";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

// The reason for a failed call; a missing file is of the kind NotFound.
Error systemError(int err) {
  std::string reason = std::strerror(err);
  if (err == ENOENT) return Error::notFound(std::move(reason));
  return reason;
}

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

// Reads into `out` until end of file or until it holds `cap` bytes; stops
// early once a line feed has arrived when `toLineFeed` is set.
Error readUpTo(int fd, size_t cap, bool toLineFeed, std::string& out) {
  char buffer[16384];
  while (out.size() < cap) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (toLineFeed && std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) break;
  }
  return std::nullopt;
}

}  // namespace

Result<int> openRegularFile(const std::string& path, int flags) {
  // Looking first keeps devices closed: opening some has effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {-1, systemError(errno)};
  if (!S_ISREG(st.st_mode)) return {-1, notRegular(st.st_mode)};
  // The path may have been swapped since: O_NONBLOCK keeps the open of a FIFO
  // from waiting for its other end, and fstat checks what was really opened.
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {-1, systemError(errno)};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::string reason = notRegular(st.st_mode);
    ::close(fd);
    return {-1, reason};
  }
  return {fd, std::nullopt};
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
  Result<int> opened = openRegularFile(path, O_RDONLY);
  if (opened.error) return {{}, opened.error};
  Fd fd{opened.value};
  const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
  struct stat st {};
  if (::fstat(fd.fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > maxBytes)
    return {{}, tooLarge};
  // The size may be wrong (files of /proc say 0) or grow: the bound is the read.
  std::string contents;
  contents.reserve(std::min(static_cast<size_t>(st.st_size), maxBytes));
  if (Error e = readUpTo(fd.fd, maxBytes + 1, false, contents)) return {{}, e};
  if (contents.size() > maxBytes) return {{}, tooLarge};
  return {std::move(contents), std::nullopt};
}

Result<std::string> readFirstLine(const std::string& path, size_t maxBytes) {
  Result<int> opened = openRegularFile(path, O_RDONLY);
  if (opened.error) return {{}, opened.error};
  Fd fd{opened.value};
  // Room for the longest line allowed and its "\r\n".
  std::string head;
  if (Error e = readUpTo(fd.fd, maxBytes + 2, true, head)) return {{}, e};
  std::string line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > maxBytes)
    return {{}, "first line longer than " + std::to_string(maxBytes) + " bytes"};
  return {std::move(line), std::nullopt};
}

}  // namespace tallowbright
