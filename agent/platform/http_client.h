#pragma once
// HTTPS POST on libcurl. Every call makes its own easy handle and connection:
// no connection and no cookie outlives the call. The trust store is read once
// per process and TLS sessions are resumed with the host and port that made
// them (tls_share.h). Bounded in time and size so that a stalled server cannot
// hold up the monitoring agent waiting for us.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agent/platform/error.h"
#include "agent/platform/time_text.h"

namespace tallowbright {

// Bounds of one operation (all its redirects together).
struct HttpLimits {
  int64_t connectTimeoutMs = 30000;  // name resolution and TCP connection
  int64_t tlsHandshakeMs = 10000;    // from TCP connected to TLS established
  int64_t idleMs = 30000;            // longest stretch without a byte moving
  int64_t totalMs = 60000;           // the whole operation
  int64_t maxBody = 67108864;        // reply body, after decompression
  int64_t keepaliveS = 30;           // TCP keep-alive idle time and interval
  int maxRequests = 10;              // the first request plus its redirects
};
inline constexpr HttpLimits kDefaultHttpLimits{};

struct HttpOptions {
  HttpLimits limits = kDefaultHttpLimits;
  // Trusted CAs. Either given: those alone. Both empty: $SSL_CERT_FILE /
  // $SSL_CERT_DIR, else the system store.
  std::string caFile;
  std::string caDir;
  // The proxy of every request, loopback included ("" for none). Unset:
  // $HTTPS_PROXY, with $NO_PROXY and loopback reached directly.
  std::optional<std::string> proxy;
  // The whole run's deadline: no operation goes on past it, whatever is left
  // of the bounds above. Unset: the bounds above alone.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  int64_t deadlineSeconds = 0;  // the configured length, named in the error text
};

struct HttpRequest {
  std::string url;   // "https://host:port/path"
  std::string body;  // JSON; empty is sent as "Content-Length: 0"
  // Sent as the cookie "lum.sid" to the origin of `url` only (never to the
  // host of a cross-origin redirect). Absent: no session cookie.
  std::optional<std::string> sessionToken;
};

// The reply record handed to the log.
struct HttpReply {
  int64_t statusCode = 0;
  std::string status;  // "200 OK"
  std::string proto;   // "HTTP/1.1", "HTTP/2.0"
  std::string body;    // decompressed
  TimePoint sent;      // start of the request
  TimePoint received;  // the whole body had been read
};

enum class HttpOutcome {
  NotFormed,  // never sent (bad URL, the deadline already passed): no reply record
  NoReply,    // sent, but no complete HTTP reply (connection, TLS, time-out, size)
  Replied,    // a whole reply, whatever its status
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::NotFormed;
  HttpReply reply;  // meaningful when outcome is Replied
  // Set unless outcome is Replied; of the kind DeadlineExceeded when the
  // run's deadline ended the operation, before or during a request.
  Error error;
};

// POSTs request.body to request.url with JSON headers, following redirects.
// Every error names the request: "Post \"url\": " and the reason.
HttpResult httpPost(const HttpRequest& request, const HttpOptions& options = {});

}  // namespace tallowbright
