#pragma once
// A TLS server on 127.0.0.1 that answers each request with a scripted reply
// written in timed pieces and then holds the connection open until it is
// stopped: a server that sends slowly, stops halfway through a reply, or sends
// without end, which the test gatekeeper (whole replies only) cannot play.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/platform/error.h"
#include "tests/gatekeeper/test_ca.h"

namespace gk {

using tallowbright::Error;
using tallowbright::Result;

// Bytes written after a pause, `repeat` times over (each time after the pause).
struct DripPiece {
  std::string bytes;
  std::chrono::milliseconds pause{0};
  int repeat = 1;
};

class DripServer {
 public:
  DripServer(CertFiles cert, std::vector<DripPiece> script)
      : cert_(std::move(cert)), script_(std::move(script)) {}
  ~DripServer();
  DripServer(const DripServer&) = delete;
  DripServer& operator=(const DripServer&) = delete;

  Error start();  // binds a free port and serves one connection at a time
  void stop();    // cuts any pause short, closes everything; idempotent
  int port() const { return port_; }
  // Requests read so far, and bytes of the script that reached the client.
  int requests() const { return requests_; }
  long long written() const { return written_; }
  // Connections that resumed a TLS session (of this or any other drip server).
  int resumed() const { return resumed_; }

 private:
  void run();
  void serve(int fd);
  bool pause(std::chrono::milliseconds ms);  // false when stopped meanwhile

  CertFiles cert_;
  std::vector<DripPiece> script_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<long long> written_{0};
  std::atomic<int> resumed_{0};
  std::thread thread_;
};

}  // namespace gk
