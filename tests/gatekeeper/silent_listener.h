#pragma once
// A TCP listener on 127.0.0.1 that accepts connections and then says nothing:
// no TLS handshake, no reply. A client waits until its own time-outs end it.
#include <atomic>
#include <thread>
#include <vector>

#include "agent/platform/error.h"

namespace gk {

using tallowbright::Error;
using tallowbright::Result;

class SilentListener {
 public:
  SilentListener() = default;
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  Error start();  // binds a free port and accepts on a background thread
  void stop();    // closes the listener and every held connection; idempotent
  int port() const { return port_; }
  int accepted() const { return accepted_; }  // connections accepted so far

 private:
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace gk
