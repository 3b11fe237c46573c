#include "tests/gatekeeper/drip_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace gk {
namespace {

SSL_CTX* asCtx(void* p) {
  return static_cast<SSL_CTX*>(p);
}

// Content-Length of a request head, 0 when it has none.
size_t contentLength(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return static_cast<size_t>(std::strtoull(head.c_str() + at + 17, nullptr, 10));
}

// Session-ticket keys common to every drip server of the process.
const unsigned char* sharedTicketKeys() {
  static unsigned char keys[80];
  static bool made = RAND_bytes(keys, sizeof keys) == 1;
  return made ? keys : nullptr;
}

}  // namespace

DripServer::~DripServer() {
  stop();
}

Error DripServer::start() {
  if (listenFd_ >= 0) return "the drip server is already started";
  // A client that goes away mid-write must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  if (ctx == nullptr || SSL_CTX_use_certificate_chain_file(ctx, cert_.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert_.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    stop();
    return "cannot load the server certificate " + cert_.cert;
  }
  // Any drip server takes a ticket another one issued: a client that offers a
  // session to the wrong server is then seen resuming it.
  const unsigned char* keys = sharedTicketKeys();
  if (keys == nullptr ||
      SSL_CTX_set_tlsext_ticket_keys(ctx, const_cast<unsigned char*>(keys), 80) != 1) {
    stop();
    return "cannot set the session-ticket keys";
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wakeFd_, O_CLOEXEC) != 0) {
    stop();
    return "cannot listen on 127.0.0.1";
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
  return std::nullopt;
}

void DripServer::stop() {
  if (thread_.joinable()) {
    char b = 1;
    (void)!write(wakeFd_[1], &b, 1);
    thread_.join();
  }
  for (int* fd : {&listenFd_, &wakeFd_[0], &wakeFd_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (ctx_ != nullptr) SSL_CTX_free(asCtx(ctx_));
  ctx_ = nullptr;
}

bool DripServer::pause(std::chrono::milliseconds ms) {
  pollfd p{wakeFd_[0], POLLIN, 0};
  return poll(&p, 1, static_cast<int>(ms.count())) == 0;
}

void DripServer::run() {
  for (;;) {
    pollfd fds[2] = {{wakeFd_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
  }
}

void DripServer::serve(int fd) {
  // A client that never finishes its part must not hold the server forever.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(asCtx(ctx_));
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  if (SSL_session_reused(ssl) == 1) ++resumed_;
  // The request: its head, then as many body bytes as it announces.
  std::string in;
  char buf[16384];
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos ||
         in.size() < headEnd + 4 + contentLength(in.substr(0, headEnd))) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) {
      SSL_free(ssl);
      return;
    }
    in.append(buf, static_cast<size_t>(n));
    if (headEnd == std::string::npos) headEnd = in.find("\r\n\r\n");
  }
  ++requests_;

  bool going = true;
  for (const DripPiece& piece : script_) {
    for (int i = 0; going && i < piece.repeat; ++i) {
      going = pause(piece.pause);
      if (going)
        going = SSL_write(ssl, piece.bytes.data(), static_cast<int>(piece.bytes.size())) > 0;
      if (going) written_ += static_cast<long long>(piece.bytes.size());
    }
  }
  // Hold the connection until the client gives up or the server stops.
  pollfd fds[2] = {{wakeFd_[0], POLLIN, 0}, {fd, POLLIN, 0}};
  while (going && poll(fds, 2, -1) >= 0 && !(fds[0].revents & POLLIN)) {
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (SSL_read(ssl, buf, sizeof buf) <= 0) break;
    }
  }
  SSL_free(ssl);
}

}  // namespace gk
