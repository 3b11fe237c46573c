#include "tests/gatekeeper/refusing_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace gk {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// Writes all of buf; false when the peer is gone.
bool sendAll(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, buf, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One relayed connection: the client's socket and ours to the server.
struct Pair {
  int fd[2];
  bool eof[2] = {false, false};  // that side has stopped sending
};

}  // namespace

RefusingRelay::~RefusingRelay() {
  stop();
}

Error RefusingRelay::start() {
  if (listenFd_ >= 0) return "the relay is already started";
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wakeFd_, O_CLOEXEC) != 0) {
    stop();
    return "cannot bind 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
  // A bound socket that does not listen refuses connections and keeps the port.
  if (serve_ > 0 && listen(listenFd_, 16) != 0) {
    stop();
    return "cannot listen on 127.0.0.1";
  }
  thread_ = std::thread([this] { run(); });
  return std::nullopt;
}

void RefusingRelay::run() {
  std::vector<Pair> pairs;
  bool listening = serve_ > 0;
  char buf[65536];
  for (;;) {
    std::vector<pollfd> fds{{wakeFd_[0], POLLIN, 0}};
    if (listening) fds.push_back({listenFd_, POLLIN, 0});
    for (const Pair& p : pairs) {
      for (int side = 0; side < 2; ++side)
        fds.push_back({p.fd[side], static_cast<short>(p.eof[side] ? 0 : POLLIN), 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) break;
    size_t at = 1;
    if (listening && (fds[at++].revents & POLLIN)) {
      int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        int upstream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target = loopback(targetPort_);
        if (upstream < 0 ||
            connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
          if (upstream >= 0) close(upstream);
          close(client);
        } else {
          pairs.push_back({{client, upstream}});
        }
        if (++accepted_ >= serve_) {
          // From now on the kernel refuses every connection to this port.
          close(listenFd_);
          listenFd_ = -1;
          listening = false;
        }
        continue;  // the poll set changed
      }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      Pair& p = pairs[i];
      for (int side = 0; side < 2; ++side) {
        short ev = fds[at + 2 * i + side].revents;
        if (!(ev & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = recv(p.fd[side], buf, sizeof buf, 0);
        if (n > 0 && sendAll(p.fd[1 - side], buf, static_cast<size_t>(n))) continue;
        if (n == 0) {
          p.eof[side] = true;
          shutdown(p.fd[1 - side], SHUT_WR);
        } else {
          p.eof[0] = p.eof[1] = true;  // a reset or a write to a gone peer: end both
        }
      }
    }
    for (size_t i = pairs.size(); i-- > 0;) {
      if (pairs[i].eof[0] && pairs[i].eof[1]) {
        close(pairs[i].fd[0]);
        close(pairs[i].fd[1]);
        pairs.erase(pairs.begin() + static_cast<long>(i));
      }
    }
  }
  for (const Pair& p : pairs) {
    close(p.fd[0]);
    close(p.fd[1]);
  }
}

void RefusingRelay::stop() {
  if (thread_.joinable()) {
    char b = 1;
    (void)!write(wakeFd_[1], &b, 1);
    thread_.join();
  }
  for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace gk
