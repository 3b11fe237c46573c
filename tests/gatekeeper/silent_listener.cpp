#include "tests/gatekeeper/silent_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gk {

SilentListener::~SilentListener() {
  stop();
}

Error SilentListener::start() {
  if (listenFd_ >= 0) return "the listener is already started";
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return "cannot make a socket";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wakeFd_, O_CLOEXEC) != 0) {
    stop();
    return "cannot listen on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      held_.push_back(fd);
      ++accepted_;
    }
  });
  return std::nullopt;
}

void SilentListener::stop() {
  if (thread_.joinable()) {
    char b = 1;
    (void)!write(wakeFd_[1], &b, 1);
    thread_.join();
  }
  for (int fd : held_) close(fd);
  held_.clear();
  for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace gk
