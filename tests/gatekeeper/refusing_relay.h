#pragma once
// A TCP relay on 127.0.0.1 in front of a server: it passes the first `serve`
// connections through byte for byte (TLS and all), then closes its listening
// socket, so that every later connection attempt is refused by the kernel. It
// plays a server that goes away between two steps of a run.
#include <atomic>
#include <thread>

#include "agent/platform/error.h"

namespace gk {

using tallowbright::Error;
using tallowbright::Result;

class RefusingRelay {
 public:
  RefusingRelay(int targetPort, int serve) : targetPort_(targetPort), serve_(serve) {}
  ~RefusingRelay();
  RefusingRelay(const RefusingRelay&) = delete;
  RefusingRelay& operator=(const RefusingRelay&) = delete;

  // Binds a free port and relays on a background thread. With serve == 0 the
  // port is refused from the start.
  Error start();
  void stop();  // closes everything; idempotent
  int port() const { return port_; }
  int accepted() const { return accepted_; }  // connections taken so far

 private:
  void run();

  int targetPort_;
  int serve_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace gk
