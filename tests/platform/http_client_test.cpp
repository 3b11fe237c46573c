#include "agent/platform/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/platform/http_cookie.h"
#include "agent/platform/http_proxy.h"
#include "agent/platform/http_status.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/scoped_env.h"

namespace tallowbright {

namespace {

// A TCP socket listening on 127.0.0.1 that never accepts: the kernel completes
// the TCP handshake, so a client connects and then waits for TLS forever.
class SilentListener {
 public:
  explicit SilentListener(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  SilentListener l;
  return l.port();  // closed again when l goes
}

// Accepts one connection, keeps the request head and refuses it like a proxy would.
class FakeProxy {
 public:
  FakeProxy() {
    thread_ = std::thread([this] {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return;
      int c = accept(listener_.fd(), nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (head_.find("\r\n\r\n") == std::string::npos && head_.size() < 16384) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 10000) != 1) break;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head_.append(buf, static_cast<size_t>(n));
      }
      const char reply[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    });
  }
  ~FakeProxy() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return listener_.port(); }
  // The request head, once the client is done.
  std::string head() {
    if (thread_.joinable()) thread_.join();
    return head_;
  }

 private:
  SilentListener listener_;
  std::string head_;
  std::thread thread_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void startServer(gk::Scenario scenario, gk::GatekeeperOptions options = {}) {
    server_ = std::make_unique<gk::Gatekeeper>(std::move(scenario), std::move(options));
    ASSERT_EQ(server_->start(), std::nullopt);
    options_.caFile = server_->caFile();
  }
  HttpResult post(std::string path, std::string body = "{}",
                  std::optional<std::string> token = std::nullopt) {
    return httpPost({server_->url(path), std::move(body), std::move(token)}, options_);
  }

  // Options for a second server whose certificate the client trusts too.
  gk::GatekeeperOptions sameCa() const {
    gk::GatekeeperOptions o;
    o.pki = std::make_shared<gk::TestPki>(server_->pki());
    return o;
  }

  CleanHttpEnv env_;
  std::unique_ptr<gk::Gatekeeper> server_;
  HttpOptions options_;
};

gk::Scenario withPaths(std::map<std::string, gk::Reply> paths) {
  gk::Scenario s;
  s.paths = std::move(paths);
  return s;
}

TEST_F(HttpClientTest, SendsJsonPostWithTheAgreedHeaders) {
  startServer(withPaths({{"/login", gk::jsonReply(R"({"ok":true})")}}));
  const std::string body = R"({"password":"pw","username":"admin"})";
  HttpResult r = post("/login", body);
  ASSERT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.reply.statusCode, 200);
  EXPECT_EQ(r.reply.status, "200 OK");
  EXPECT_EQ(r.reply.proto, "HTTP/1.1");
  EXPECT_EQ(r.reply.body, R"({"ok":true})");
  ASSERT_TRUE(r.reply.sent.mono_ns && r.reply.received.mono_ns);
  EXPECT_LE(*r.reply.sent.mono_ns, *r.reply.received.mono_ns);

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.body, body);
  EXPECT_EQ(q.header("Content-Type"), "application/json");
  EXPECT_EQ(q.header("Accept"), "application/json");
  EXPECT_NE(q.header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_EQ(q.header("Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(q.header("User-Agent"), std::string("tallowbright_suite_agent/") + AGENT_VERSION);
  EXPECT_FALSE(q.hasHeader("Authorization"));
  EXPECT_FALSE(q.hasHeader("Cookie"));
  EXPECT_FALSE(q.hasHeader("Expect"));
}

TEST_F(HttpClientTest, SessionCookieIsTheOnlyCookieAndAnEmptyBodyHasLengthZero) {
  startServer(withPaths({{"/logout", gk::jsonReply("{}")}}));
  HttpResult r = post("/logout", "", "tok-123");
  ASSERT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
  HttpResult empty = post("/logout", "", "");
  ASSERT_EQ(empty.outcome, HttpOutcome::Replied) << empty.error.value_or("");

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headerValues("Cookie"), std::vector<std::string>{"lum.sid=tok-123"});
  EXPECT_EQ(reqs[0].header("Content-Length"), "0");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].headerValues("Cookie"), std::vector<std::string>{"lum.sid="});
}

TEST_F(HttpClientTest, GzipReplyIsDecompressed) {
  std::string body = R"({"data":")" + std::string(5000, 'x') + R"("})";
  gk::Reply gz = gk::jsonReply(body);
  gz.gzip = true;
  startServer(withPaths({{"/gz", gz}}));
  HttpResult r = post("/gz");
  ASSERT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
  EXPECT_EQ(r.reply.body, body);
}

TEST_F(HttpClientTest, ErrorStatusIsAReplyWithItsStatusText) {
  startServer(withPaths(
      {{"/err", gk::jsonReply(R"({"Result":0})", 500)}, {"/none", gk::jsonReply("", 204)}}));
  HttpResult err = post("/err");
  EXPECT_EQ(err.outcome, HttpOutcome::Replied);
  EXPECT_EQ(err.error, std::nullopt);
  EXPECT_EQ(err.reply.statusCode, 500);
  EXPECT_EQ(err.reply.status, "500 Internal Server Error");
  EXPECT_EQ(err.reply.body, R"({"Result":0})");
  HttpResult none = post("/none");
  EXPECT_EQ(none.reply.status, "204 No Content");
  EXPECT_EQ(none.reply.body, "");
}

TEST(ReplyStatusText, WireReasonOnHttp1StandardOneOtherwise) {
  struct Case {
    int64_t code;
    bool http1;
    std::string line, status;
  };
  const std::vector<Case> cases = {
      {200, true, "HTTP/1.1 200 OK", "200 OK"},
      {200, true, "HTTP/1.1 200 All Fine Here", "200 All Fine Here"},
      {401, true, "HTTP/1.0 401 Who Are You", "401 Who Are You"},
      {500, true, "HTTP/1.1 500", "500 Internal Server Error"},
      {500, true, "HTTP/1.1 500 ", "500 Internal Server Error"},
      {200, false, "HTTP/2 200 ", "200 OK"},
      {404, false, "HTTP/2 404", "404 Not Found"},
      {599, false, "HTTP/2 599", "599"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replyStatusText(c.code, c.http1, c.line), c.status) << c.line;
}

TEST_F(HttpClientTest, RedirectsChangeMethodAsTheStatusSays) {
  struct Case {
    int status;
    bool keepsPost;
  };
  for (Case c :
       {Case{301, false}, Case{302, false}, Case{303, false}, Case{307, true}, Case{308, true}}) {
    SCOPED_TRACE(c.status);
    startServer(withPaths({{"/start", gk::redirectTo(c.status, "/end")},
                           {"/end", gk::jsonReply(R"({"at":"end"})")}}));
    HttpResult r = post("/start", R"({"x":1})", "tok");
    ASSERT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
    EXPECT_EQ(r.reply.body, R"({"at":"end"})");
    EXPECT_EQ(r.reply.status, "200 OK");
    auto reqs = server_->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/end");
    EXPECT_EQ(reqs[1].headerValues("Cookie"), std::vector<std::string>{"lum.sid=tok"});
    if (c.keepsPost) {
      EXPECT_EQ(reqs[1].method, "POST");
      EXPECT_EQ(reqs[1].body, R"({"x":1})");
    } else {
      EXPECT_EQ(reqs[1].method, "GET");
      EXPECT_EQ(reqs[1].body, "");
      EXPECT_FALSE(reqs[1].hasHeader("Content-Length") && reqs[1].header("Content-Length") != "0");
    }
  }
}

TEST_F(HttpClientTest, RedirectToPlainHttpIsNotFollowed) {
  startServer(gk::Scenario{});
  std::string target = "http://127.0.0.1:" + std::to_string(server_->port()) + "/end";
  struct Case {
    int status;
    std::string error;
  } cases[] = {
      {302, "Post \"" + target + "\": unsupported protocol scheme \"http\""},
      {307, "Post \"" + server_->url("/start") + "\": refused redirect to another origin \"" +
                target + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_->clearRequests();
    server_->setScenario(withPaths({{"/start", gk::redirectTo(c.status, target)}}));
    HttpResult r = post("/start", R"({"password":"pw"})");
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(server_->requestCount(), 1u);
  }
}

// A 307 or 308 would repeat the body (a password at login) wherever it
// points: only a target of the same scheme, host and port is followed. The
// other listener holds a certificate the client trusts, so nothing but the
// refusal keeps the body from it.
TEST_F(HttpClientTest, BodyIsRepeatedOnlyToTheSameOrigin) {
  startServer(gk::Scenario{});
  gk::Gatekeeper other(withPaths({{"/end", gk::jsonReply("{}")}}), sameCa());
  ASSERT_EQ(other.start(), std::nullopt);
  const std::string port = std::to_string(server_->port());
  const std::string otherPort = std::to_string(other.port());
  struct Case {
    const char* name;
    std::string location;
    std::string resolved;  // "" when it is followed
  } cases[] = {
      {"another port", "https://localhost:" + otherPort + "/end",
       "https://localhost:" + otherPort + "/end"},
      {"another host, same port", "https://127.0.0.1:" + port + "/end",
       "https://127.0.0.1:" + port + "/end"},
      {"scheme-relative", "//127.0.0.1:" + otherPort + "/end",
       "https://127.0.0.1:" + otherPort + "/end"},
      // The error names the host, never what stands before its '@'.
      {"user info before another host",
       "https://localhost:" + port + "@127.0.0.1:" + otherPort + "/end",
       "https://***@127.0.0.1:" + otherPort + "/end"},
      {"user info, same origin", "https://admin:pw@localhost:" + port + "/end",
       "https://***@localhost:" + port + "/end"},
      {"same origin, absolute", "https://LOCALHOST:" + port + "/end", ""},
      {"same origin, relative", "/end", ""},
  };
  for (int status : {307, 308}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(status) + " to " + c.name);
      server_->clearRequests();
      other.clearRequests();
      server_->setScenario(withPaths(
          {{"/login", gk::redirectTo(status, c.location)}, {"/end", gk::jsonReply("{}")}}));
      HttpResult r = post("/login", R"({"password":"pw"})");
      if (c.resolved.empty()) {
        EXPECT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
        EXPECT_EQ(server_->requestCount(), 2u);
      } else {
        EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
        EXPECT_EQ(r.error, "Post \"" + server_->url("/login") +
                               "\": refused redirect to another origin \"" + c.resolved + "\"");
        EXPECT_EQ(server_->requestCount(), 1u);
      }
      EXPECT_EQ(other.requestCount(), 0u);
    }
  }
}

TEST_F(HttpClientTest, AtMostTenRequestsPerOperation) {
  gk::Scenario s;
  s.chainEnd = gk::jsonReply(R"({"chain":"done"})");
  startServer(s);

  // Nine redirects: the tenth request gets the final reply.
  HttpResult ok = post("/r/9");
  ASSERT_EQ(ok.outcome, HttpOutcome::Replied) << ok.error.value_or("");
  EXPECT_EQ(ok.reply.body, R"({"chain":"done"})");
  EXPECT_EQ(server_->requestCount(), 10u);

  // A redirect in reply to the tenth request fails the operation.
  server_->clearRequests();
  HttpResult tooMany = post("/r/10");
  EXPECT_EQ(tooMany.outcome, HttpOutcome::NoReply);
  EXPECT_EQ(tooMany.error, "Post \"" + server_->url("/r/1") + "\": stopped after 10 redirects");
  EXPECT_EQ(server_->requestCount(), 10u);
}

// 302 is followed across origins (without body), but never with the cookie.
TEST_F(HttpClientTest, SessionCookieNeverFollowsARedirectToAnotherHostOrPort) {
  startServer(gk::Scenario{});
  gk::Gatekeeper other(withPaths({{"/end", gk::jsonReply("{}")}}), sameCa());
  ASSERT_EQ(other.start(), std::nullopt);
  const std::string port = std::to_string(server_->port());
  server_->setScenario(withPaths({
      {"/to-ip", gk::redirectTo(302, "https://127.0.0.1:" + port + "/end")},
      {"/to-port", gk::redirectTo(302, other.url("/end"))},
      {"/end", gk::jsonReply("{}")},
  }));

  HttpResult toIp = post("/to-ip", "{}", "secret");
  ASSERT_EQ(toIp.outcome, HttpOutcome::Replied) << toIp.error.value_or("");
  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Cookie"), "lum.sid=secret");
  EXPECT_EQ(reqs[1].path, "/end");
  EXPECT_FALSE(reqs[1].hasHeader("Cookie"));

  HttpResult toPort = post("/to-port", "{}", "secret");
  ASSERT_EQ(toPort.outcome, HttpOutcome::Replied) << toPort.error.value_or("");
  auto elsewhere = other.requests();
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_FALSE(elsewhere[0].hasHeader("Cookie"));
}

TEST_F(HttpClientTest, ServerCookiesServeOnlyTheRedirectsOfTheSameOperation) {
  gk::Reply setter = gk::redirectTo(302, "/end");
  setter.headers.emplace_back("Set-Cookie", "hop=1; Path=/");
  startServer(withPaths({{"/start", setter}, {"/end", gk::jsonReply("{}")}}));

  HttpResult first = post("/start", "{}", "tok");
  ASSERT_EQ(first.outcome, HttpOutcome::Replied) << first.error.value_or("");
  HttpResult second = post("/end", "{}", "tok");
  ASSERT_EQ(second.outcome, HttpOutcome::Replied) << second.error.value_or("");

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 3u);
  // One Cookie header carrying both: the server's cookie and the session.
  auto hop = reqs[1].headerValues("Cookie");
  ASSERT_EQ(hop.size(), 1u);
  EXPECT_NE(hop[0].find("hop=1"), std::string::npos);
  EXPECT_NE(hop[0].find("lum.sid=tok"), std::string::npos);
  EXPECT_EQ(reqs[2].headerValues("Cookie"), std::vector<std::string>{"lum.sid=tok"});
  // Every operation opens its own connection.
  EXPECT_NE(reqs[0].remotePort, reqs[2].remotePort);
  EXPECT_NE(reqs[1].remotePort, reqs[2].remotePort);
}

TEST(SessionCookie, LeavesOutUnsafeBytesAndQuotesBlanksAndCommas) {
  struct Case {
    std::string token, cookie;
  };
  const std::vector<Case> cases = {
      {"abc123", "lum.sid=abc123"},     {"", "lum.sid="},
      {"a b", "lum.sid=\"a b\""},       {"a,b", "lum.sid=\"a,b\""},
      {"a\"b;c\\d", "lum.sid=abcd"},    {std::string("a\x01\x1f\tb\r\n", 7), "lum.sid=ab"},
      {"a\x7f\xc3\xa9z", "lum.sid=az"}, {"\" \"", "lum.sid=\" \""},
      {"x=y/+:?", "lum.sid=x=y/+:?"},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionCookie(c.token), c.cookie) << c.token;
}

TEST_F(HttpClientTest, CleanedCookieTravelsAsOneHeader) {
  startServer(withPaths({{"/q", gk::jsonReply("{}")}}));
  ASSERT_EQ(post("/q", "{}", "to ken;\"x").outcome, HttpOutcome::Replied);
  EXPECT_EQ(server_->requests().at(0).headerValues("Cookie"),
            std::vector<std::string>{"lum.sid=\"to kenx\""});
}

TEST_F(HttpClientTest, IdleServerFailsTheOperation) {
  gk::Reply hang = gk::jsonReply("{}");
  hang.hang = true;
  startServer(withPaths({{"/hang", hang}}));
  options_.limits.idleMs = 300;
  HttpResult r = post("/hang");
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  EXPECT_EQ(r.error, "Post \"" + server_->url("/hang") + "\": no data received for 300 ms");
}

TEST_F(HttpClientTest, TotalBoundEndsASlowOperation) {
  gk::Reply hang = gk::jsonReply("{}");
  hang.hang = true;
  startServer(withPaths({{"/hang", hang}}));
  options_.limits.totalMs = 400;
  HttpResult r = post("/hang");
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->rfind("Post \"" + server_->url("/hang") + "\": ", 0), 0u) << *r.error;
  EXPECT_NE(r.error->find("timed out"), std::string::npos) << *r.error;
}

TEST_F(HttpClientTest, BodyOverTheCeilingFailsAfterDecompression) {
  gk::Reply plain = gk::jsonReply(std::string(1000, ' ') + "{}");
  gk::Reply packed = plain;
  packed.gzip = true;  // a few dozen bytes on the wire, 1002 once unpacked
  gk::Reply fits = gk::jsonReply(std::string(98, ' ') + "{}");
  startServer(withPaths({{"/plain", plain}, {"/packed", packed}, {"/fits", fits}}));
  options_.limits.maxBody = 100;
  for (const char* path : {"/plain", "/packed"}) {
    HttpResult r = post(path);
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply) << path;
    EXPECT_EQ(r.error, "Post \"" + server_->url(path) + "\": reply body exceeds 100 bytes");
  }
  HttpResult ok = post("/fits");
  ASSERT_EQ(ok.outcome, HttpOutcome::Replied) << ok.error.value_or("");
  EXPECT_EQ(ok.reply.body.size(), 100u);
}

TEST_F(HttpClientTest, StalledTlsHandshakeIsBounded) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  options_.limits.tlsHandshakeMs = 300;
  std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/login";
  HttpResult r = httpPost({url, "{}", std::nullopt}, options_);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  EXPECT_EQ(r.error, "Post \"" + url + "\": TLS handshake timeout");
}

TEST_F(HttpClientTest, ConnectionThatIsNeverMadeIsBounded) {
  // A listener whose accept queue is full drops further SYNs, so connecting hangs.
  SilentListener full(0);
  ASSERT_GT(full.port(), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(full.port()));
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    (void)connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  options_.limits.connectTimeoutMs = 300;
  std::string url = "https://127.0.0.1:" + std::to_string(full.port()) + "/login";
  HttpResult r = httpPost({url, "{}", std::nullopt}, options_);
  for (int fd : fillers) close(fd);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  EXPECT_EQ(r.error, "Post \"" + url + "\": no connection within 300 ms");
}

TEST_F(HttpClientTest, CertificatesThatDoNotVerifyGiveNoReply) {
  for (gk::CertKind kind :
       {gk::CertKind::UntrustedIssuer, gk::CertKind::Expired, gk::CertKind::OtherHost}) {
    SCOPED_TRACE(static_cast<int>(kind));
    gk::GatekeeperOptions o;
    o.cert = kind;
    startServer(withPaths({{"/login", gk::jsonReply("{}")}}), o);
    HttpResult r = post("/login");
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->rfind("Post \"" + server_->url("/login") + "\": ", 0), 0u) << *r.error;
    EXPECT_EQ(server_->requestCount(), 0u);
  }
}

TEST_F(HttpClientTest, TrustComesFromSslCertFileWhenNotGiven) {
  startServer(withPaths({{"/login", gk::jsonReply("{}")}}));
  options_.caFile.clear();
  EXPECT_EQ(post("/login").outcome, HttpOutcome::NoReply);  // the system store lacks our CA
  ScopedEnv trust("SSL_CERT_FILE", server_->caFile());
  HttpResult r = post("/login");
  EXPECT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
}

TEST_F(HttpClientTest, UrlThatCannotBeFormedIsNotSent) {
  struct Case {
    std::string url, error;
  };
  std::vector<Case> cases = {
      {"https://localhost:-1/login",
       "parse \"https://localhost:-1/login\": invalid port \":-1\" after host"},
      {"https://localhost:65536/login",
       "parse \"https://localhost:65536/login\": invalid port \":65536\" after host"},
  };
  cases.push_back({"http://localhost:3216/login",
                   "parse \"http://localhost:3216/login\": unsupported protocol scheme \"http\""});
  for (const auto& c : cases) {
    HttpResult r = httpPost({c.url, "{}", std::nullopt}, options_);
    EXPECT_EQ(r.outcome, HttpOutcome::NotFormed) << c.url;
    EXPECT_EQ(r.error, c.error);
  }
  HttpResult noHost = httpPost({"https://:3216/login", "{}", std::nullopt}, options_);
  EXPECT_EQ(noHost.outcome, HttpOutcome::NotFormed);
  EXPECT_TRUE(noHost.error && noHost.error->starts_with("parse \"https://:3216/login\": "));
}

TEST_F(HttpClientTest, NothingListeningGivesNoReply) {
  int port = closedPort();
  ASSERT_GT(port, 0);
  std::string url = "https://localhost:" + std::to_string(port) + "/login";
  HttpResult r = httpPost({url, "{}", std::nullopt}, options_);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->starts_with("Post \"" + url + "\": ")) << *r.error;
  EXPECT_GT(r.error->size(), url.size() + 9);
}

TEST_F(HttpClientTest, ConnectionClosedEarlyGivesNoReply) {
  for (gk::Fault fault : {gk::Fault::CloseBeforeHeaders, gk::Fault::ResetMidReply}) {
    gk::Reply broken = gk::jsonReply(std::string(4000, ' ') + "{}");
    broken.fault = fault;
    startServer(withPaths({{"/broken", broken}}));
    HttpResult r = post("/broken");
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply) << static_cast<int>(fault);
    EXPECT_TRUE(r.error);
  }
}

TEST_F(HttpClientTest, LoopbackIsReachedDirectlyWhateverTheProxy) {
  startServer(withPaths({{"/q", gk::jsonReply("{}")}}));
  int dead = closedPort();
  ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(dead));
  ScopedEnv noProxy("NO_PROXY", "example.org");
  HttpResult viaName = post("/q");
  EXPECT_EQ(viaName.outcome, HttpOutcome::Replied) << viaName.error.value_or("");
  std::string ipUrl = "https://127.0.0.1:" + std::to_string(server_->port()) + "/q";
  HttpResult viaIp = httpPost({ipUrl, "{}", std::nullopt}, options_);
  EXPECT_EQ(viaIp.outcome, HttpOutcome::Replied) << viaIp.error.value_or("");
}

TEST_F(HttpClientTest, OtherHostsGoThroughTheProxyFromTheEnvironment) {
  FakeProxy proxy;
  ASSERT_GT(proxy.port(), 0);
  ScopedEnv env("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  HttpResult r = httpPost({"https://gatekeeper.test:3216/login", "{}", std::nullopt}, options_);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  EXPECT_TRUE(proxy.head().starts_with("CONNECT gatekeeper.test:3216 HTTP/1.1\r\n"))
      << proxy.head();
}

// A proxy URL libcurl cannot read is quoted whole in its error; whether it
// came from the options or the environment, the credentials in it are not.
TEST_F(HttpClientTest, ProxyCredentialsNeverReachTheErrorText) {
  const std::string dead = std::to_string(closedPort());
  const struct {
    const char* name;
    std::string proxy;
  } cases[] = {
      {"blank in the password", "http://svc:Pr0xy Secret@127.0.0.1:" + dead},
      {"port over 65535", "http://svc:Pr0xy-Secret@127.0.0.1:99999"},
      {"scheme typo", "htp://svc:Pr0xy-Secret@127.0.0.1:" + dead},
      {"no scheme", "svc:Pr0xy-Secret@127.0.0.1:99999"},
      {"'@' in the password", "http://svc:Pr0xy@Secret@127.0.0.1:99999"},
      {"quote in the password", "http://svc:Pr0xy'Secret@127.0.0.1:99999"},
      {"nothing listens", "http://svc:Pr0xy-Secret@127.0.0.1:" + dead},
  };
  const std::string url = "https://gatekeeper.test:3216/login";
  for (const auto& c : cases) {
    for (bool fromEnvironment : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromEnvironment ? ", HTTPS_PROXY" : ", -proxy"));
      ScopedEnv env("HTTPS_PROXY", fromEnvironment ? std::optional(c.proxy) : std::nullopt);
      HttpOptions o = options_;
      if (!fromEnvironment) o.proxy = c.proxy;
      HttpResult r = httpPost({url, "{}", std::nullopt}, o);
      ASSERT_TRUE(r.error);
      EXPECT_EQ(r.error->find("Secret"), std::string::npos) << *r.error;
      EXPECT_EQ(r.error->find("svc"), std::string::npos) << *r.error;
      EXPECT_TRUE(r.error->starts_with("Post \"" + url + "\": ")) << *r.error;
    }
  }
}

TEST(ProxyBypassList, AddsLoopbackToTheListGiven) {
  EXPECT_EQ(proxyBypassList(""), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(proxyBypassList("  "), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(proxyBypassList("example.org,.corp"), "example.org,.corp,localhost,127.0.0.0/8,::1");
  EXPECT_EQ(proxyBypassList(" * "), "*");
}

// The lookup finds the ends of the table and nothing in its gaps or beyond.
TEST(StatusReason, FindsEveryCodeItHoldsAndNoOther) {
  const std::pair<int64_t, std::string_view> cases[] = {
      {100, "Continue"},
      {511, "Network Authentication Required"},
      {418, "I'm a teapot"},
      {99, ""},
      {306, ""},
      {512, ""},
      {-200, ""},
      {0, ""},
  };
  for (const auto& [code, phrase] : cases) EXPECT_EQ(statusReason(code), phrase) << code;
}

}  // namespace

}  // namespace tallowbright
