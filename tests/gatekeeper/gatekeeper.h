#pragma once
// Test gatekeeper: an HTTPS server of our own that plays the messaging server's
// configuration interface for unit tests, end-to-end tests, the demo and the
// benchmarks. It listens on 127.0.0.1 at a free port, answers each request from
// a scenario (one configurable reply per route) and records every request.
//
// Typical use:
//   gk::Gatekeeper server(gk::demoScenario());
//   ASSERT_FALSE(server.start());             // Error: nullopt on success
//   setenv("SSL_CERT_FILE", server.caFile().c_str(), 1);
//   ... talk to https://localhost:<server.port()>/login ...
//   auto reqs = server.requests();           // in arrival order
//
// Routes: "/login", "/logout", "/api/cfg" told apart by the "ReqType" member of
// the request body ("SystemCounter", "ServerStatus", "SystemInfo"), any extra
// path of Scenario::paths, and the redirect chain "/r/N". Everything else: 404.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/platform/error.h"
#include "tests/gatekeeper/test_ca.h"

namespace gk {

using tallowbright::Error;
using tallowbright::Result;

// How a reply ends, for fault tests.
enum class Fault {
  None,
  CloseBeforeHeaders,  // read the request, then shut the connection: no status line at all
  ResetMidReply,       // send the headers and half the body, then reset the connection (RST)
                       // (TLS only, not with a reason phrase of its own)
};

// One configured reply.
struct Reply {
  int status = 200;
  // Reason phrase; empty: the standard one for the status. A reply with a
  // phrase of its own is written with "Connection: close" (TLS only).
  std::string reason;
  std::string body;  // uncompressed body
  std::string contentType = "application/json";
  bool gzip = false;  // send the body gzip-compressed with "Content-Encoding: gzip"
  // Extra headers in order, e.g. {"Location", "/r/3"} or {"Set-Cookie", "a=b"}.
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;    // wait this long before answering (cut short by stop())
  bool hang = false;  // never answer; the request is released only by stop()
  Fault fault = Fault::None;
};

// A scenario: what the server answers on each route.
struct Scenario {
  Reply login;
  Reply logout;
  Reply systemCounter;  // POST /api/cfg with "ReqType":"SystemCounter"
  Reply serverStatus;   // POST /api/cfg with "ReqType":"ServerStatus"
  Reply systemInfo;     // POST /api/cfg with "ReqType":"SystemInfo"
  // Extra routes by exact path (no query string); checked before all others.
  std::map<std::string, Reply> paths;
  // "/r/N" with N >= 1 answers chainStatus with "Location: /r/<N-1>";
  // "/r/0" answers chainEnd.
  int chainStatus = 307;
  Reply chainEnd;
};

// Which route a request took, as recorded.
enum class Route { Login, Logout, SystemCounter, ServerStatus, SystemInfo, Extra, Chain, Unknown };
std::string_view routeName(Route r);

// One request as the server received it.
struct RecordedRequest {
  int remotePort = 0;  // the peer's port: different ports mean different connections
  std::string method;
  std::string path;     // without query string
  std::string target;   // as sent, query string included
  std::string version;  // e.g. "HTTP/1.1"
  // All headers, sorted by name (httplib keeps them so).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     // raw, as received
  std::string reqType;  // "ReqType" of a JSON body, empty when there is none
  Route route = Route::Unknown;

  // Case-insensitive header lookups.
  bool hasHeader(std::string_view name) const;
  std::string header(std::string_view name) const;  // first value, "" when absent
  std::vector<std::string> headerValues(std::string_view name) const;
};

struct GatekeeperOptions {
  // The certificate the server presents (see test_ca.h).
  CertKind cert = CertKind::Trusted;
  // Certificates to use; when null the server makes its own in a temporary
  // directory that is removed with the server.
  std::shared_ptr<const TestPki> pki;
  // Seconds an idle kept-alive connection is held open by the server.
  int keepAliveSeconds = 1;
  // Serve plain HTTP instead of HTTPS: a TLS client then fails its handshake.
  // The faults of Reply::fault need TLS and are ignored here.
  bool plainHttp = false;
  // The port to listen on; 0: a free one.
  int port = 0;
  // Non-empty: a login whose "password" differs is refused with 401, as by a
  // real gatekeeper; the scenario's login reply answers the right one.
  std::string password;
};

// The server. Not copyable; stops itself on destruction.
class Gatekeeper {
 public:
  explicit Gatekeeper(Scenario scenario, GatekeeperOptions options = {});
  ~Gatekeeper();
  Gatekeeper(const Gatekeeper&) = delete;
  Gatekeeper& operator=(const Gatekeeper&) = delete;

  // Makes the certificates if needed, binds 127.0.0.1 on a free port and starts
  // serving on a background thread. Returns once the server accepts connections.
  Error start();
  // Releases stalled and hanging requests, stops listening, joins the thread.
  // Idempotent.
  void stop();

  int port() const;                                   // 0 before start()
  std::string caFile() const;                         // trusted CA (PEM): put it in SSL_CERT_FILE
  const TestPki& pki() const;                         // valid after a successful start()
  std::string url(std::string_view path = "") const;  // "https://localhost:<port><path>"

  // Scenario changes take effect for requests that arrive afterwards.
  void setScenario(Scenario scenario);
  void updateScenario(const std::function<void(Scenario&)>& change);
  Scenario scenario() const;

  // The record, thread-safe. Requests are recorded on arrival, before the reply.
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  void clearRequests();
  // Waits until at least n requests have arrived; false on timeout.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// --- reply and body builders -------------------------------------------------

// A JSON reply with the given status.
Reply jsonReply(std::string body, int status = 200);
// A redirect with "Location: <location>" and an empty body.
Reply redirectTo(int status, std::string location);

// {"success":<success>,"message":"...","info":{...,"sessionToken":"<token>",...}}
std::string loginBody(std::string_view token, bool success = true);

// gzip-compresses data (RFC 1952), as a server would for "Content-Encoding: gzip".
std::string gzipCompress(std::string_view data);
// Inverse of gzipCompress (also for tests of the server); error on bad input.
Result<std::string> gzipDecompress(std::string_view data);

}  // namespace gk
