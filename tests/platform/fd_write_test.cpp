#include "agent/platform/fd_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace tallowbright {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// What standard output may be: a pipe whose write end the caller made
// non-blocking, or a blocking pipe or socket as most callers hand it over.
enum class Kind { NonBlockingPipe, BlockingPipe, BlockingSocket };
const Kind kKinds[] = {Kind::NonBlockingPipe, Kind::BlockingPipe, Kind::BlockingSocket};

const char* kindName(Kind k) {
  switch (k) {
    case Kind::NonBlockingPipe:
      return "non-blocking pipe";
    case Kind::BlockingPipe:
      return "blocking pipe";
    case Kind::BlockingSocket:
      return "blocking socket";
  }
  return "?";
}

struct Channel {
  int fds[2] = {-1, -1};
  explicit Channel(Kind kind) {
    if (kind == Kind::BlockingSocket) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    } else {
      EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    }
    if (kind == Kind::NonBlockingPipe) {
      EXPECT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    }
  }
  ~Channel() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  void closeReader() {
    close(fds[0]);
    fds[0] = -1;
  }
};

// A reader slower than the writer: the channel fills up again and again, and
// the text still goes out whole.
TEST(FdWriteTest, ChannelTakesTheWholeTextFromASlowReader) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    Channel p(kind);
    const std::string text(1 << 20, 'x');
    std::string got;
    std::thread reader([&] {
      char buffer[8192];
      for (ssize_t n; (n = read(p.reader(), buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
        if (got.size() % (256 * 1024) < sizeof buffer)
          std::this_thread::sleep_for(milliseconds(20));
      }
    });
    EXPECT_EQ(writeAll(p.writer(), text, Clock::now() + std::chrono::seconds(30)), std::nullopt);
    close(p.fds[1]);
    p.fds[1] = -1;
    reader.join();
    EXPECT_EQ(got, text);
  }
}

// Nobody reads: the wait ends at the deadline, and says so, whether the
// descriptor is blocking or not.
TEST(FdWriteTest, FullChannelWaitsUntilTheDeadlineAndNoLonger) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(kindName(kind));
    Channel p(kind);
    const std::string text(1 << 20, 'x');
    auto started = Clock::now();
    Error e = writeAll(p.writer(), text, started + milliseconds(300));
    auto took = Clock::now() - started;
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.isDeadlineExceeded());
    EXPECT_EQ(e->find("the run's deadline passed with "), 0u) << *e;
    EXPECT_NE(e->find(" of 1048576 bytes written"), std::string::npos) << *e;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(1000));
  }
}

// Real failures end the write at once, with the system's reason.
TEST(FdWriteTest, RealFailuresAreReportedAtOnce) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  Channel p(Kind::NonBlockingPipe);
  p.closeReader();
  EXPECT_EQ(writeAll(p.writer(), "text", Clock::now() + std::chrono::seconds(30)),
            Error("Broken pipe"));
  sigaction(SIGPIPE, &saved, nullptr);

  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(writeAll(full, "text"), Error("No space left on device"));
  close(full);
  EXPECT_EQ(writeAll(-1, "text"), Error("Bad file descriptor"));
  EXPECT_EQ(writeAll(-1, ""), std::nullopt);  // nothing to write, nothing tried
}

}  // namespace

}  // namespace tallowbright
