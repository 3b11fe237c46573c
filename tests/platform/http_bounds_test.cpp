// The HTTP client's bounds against servers that send slowly, stop halfway or
// never stop, with the bounds lowered so that each case takes well under a
// second. The replies come from a scripted TLS server, since the test
// gatekeeper only writes whole replies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent/platform/http_client.h"
#include "tests/gatekeeper/drip_server.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/silent_listener.h"
#include "tests/gatekeeper/test_ca.h"
#include "tests/private_network.h"
#include "tests/scoped_env.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

using std::chrono::milliseconds;

// /a and /b redirecting to each other with 307, each after 150 ms.
gk::Scenario slowRedirectLoop() {
  gk::Scenario s;
  s.paths["/a"] = gk::redirectTo(307, "/b");
  s.paths["/b"] = gk::redirectTo(307, "/a");
  s.paths["/a"].delayMs = s.paths["/b"].delayMs = 150;
  return s;
}

const std::string kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";

class HttpBoundsTest : public TestPkiSuite {
 protected:
  void SetUp() override {
    ASSERT_NE(pki_, nullptr);
    options_.caFile = pki_->caFile;
    // Generous bounds everywhere; each case lowers the one it is about.
    options_.limits.connectTimeoutMs = 5000;
    options_.limits.tlsHandshakeMs = 5000;
    options_.limits.idleMs = 5000;
    options_.limits.totalMs = 10000;
  }

  static gk::GatekeeperOptions sameCa() {
    gk::GatekeeperOptions o;
    o.pki = pki_;
    return o;
  }

  HttpResult postTo(gk::DripServer& server) {
    url_ = "https://localhost:" + std::to_string(server.port()) + "/api/cfg";
    return httpPost({url_, "{}", std::nullopt}, options_);
  }

  CleanHttpEnv env_;
  HttpOptions options_;
  std::string url_;
};

// A server that stops sending at any point of its reply is cut off by the idle
// bound: the clock restarts with every byte, wherever it falls.
TEST_F(HttpBoundsTest, ServerThatStopsMidReplyHitsTheIdleBound) {
  struct Case {
    const char* name;
    std::vector<gk::DripPiece> script;
  } cases[] = {
      {"inside the status line", {{"HTTP/1.1 20"}}},
      {"after the headers", {{kHead}}},
      {"halfway through the body", {{kHead + "{\"Result\":1,"}}},
      {"after a slow start", {{kHead}, {"{", milliseconds(200)}, {"\"A\":1,", milliseconds(200)}}},
  };
  options_.limits.idleMs = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::DripServer server(pki_->trusted, c.script);
    ASSERT_EQ(server.start(), std::nullopt);
    HttpResult r = postTo(server);
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, "Post \"" + url_ + "\": no data received for 300 ms");
    EXPECT_EQ(server.requests(), 1);
  }
}

// Bytes that keep trickling in never trip the idle bound; the bound on the
// whole operation ends them.
TEST_F(HttpBoundsTest, TrickleThatNeverEndsHitsTheTotalBound) {
  gk::DripServer server(pki_->trusted, {{kHead}, {"x", milliseconds(50), 1000}});
  ASSERT_EQ(server.start(), std::nullopt);
  options_.limits.idleMs = 300;
  options_.limits.totalMs = 800;
  HttpResult r = postTo(server);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->rfind("Post \"" + url_ + "\": ", 0), 0u) << *r.error;
  EXPECT_NE(r.error->find("timed out"), std::string::npos) << *r.error;
  // It was the trickle that was cut: part of the body had arrived, not all.
  EXPECT_GT(server.written(), static_cast<long long>(kHead.size()));
  EXPECT_LT(server.written(), static_cast<long long>(kHead.size()) + 1000);
}

// The bound on the whole operation spans its redirects: slow hops do not each
// get a fresh allowance.
TEST_F(HttpBoundsTest, SlowRedirectsShareOneTotalBound) {
  gk::Gatekeeper server(slowRedirectLoop(), sameCa());
  ASSERT_EQ(server.start(), std::nullopt);
  options_.limits.idleMs = 1000;
  options_.limits.totalMs = 600;
  HttpResult r = httpPost({server.url("/a"), "{}", std::nullopt}, options_);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("timed out"), std::string::npos) << *r.error;
  // Ten hops of 150 ms would have taken 1.5 s and ended with "stopped after 10 redirects".
  EXPECT_LT(server.requestCount(), 10u);
  server.stop();
}

// A reply that never ends is cut at the body ceiling even when the server
// announces no length (close-delimited or chunked), so memory stays bounded.
TEST_F(HttpBoundsTest, BodyWithoutALengthStopsAtTheCeiling) {
  std::string chunk = "400\r\n" + std::string(1024, ' ') + "\r\n";
  struct Case {
    const char* name;
    std::vector<gk::DripPiece> script;
  } cases[] = {
      {"close-delimited",
       {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"},
        {std::string(1024, ' '), milliseconds(0), 200}}},
      {"chunked",
       {{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {chunk, milliseconds(0), 200}}},
  };
  options_.limits.maxBody = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::DripServer server(pki_->trusted, c.script);
    ASSERT_EQ(server.start(), std::nullopt);
    HttpResult r = postTo(server);
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, "Post \"" + url_ + "\": reply body exceeds 100000 bytes");
  }
}

// A server that sends header lines without end is cut off at a ceiling on the
// headers (libcurl's), not left to fill memory until a time bound.
TEST_F(HttpBoundsTest, EndlessHeadersAreRefused) {
  std::string filler = "X-Filler: " + std::string(1000, 'a') + "\r\n";
  gk::DripServer server(pki_->trusted, {{"HTTP/1.1 200 OK\r\n"}, {filler, milliseconds(0), 20000}});
  ASSERT_EQ(server.start(), std::nullopt);
  options_.limits.idleMs = 3000;
  HttpResult r = postTo(server);
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("headers"), std::string::npos) << *r.error;
  // The client hung up: 20 MB of headers never all went out.
  EXPECT_LT(server.written(), 20000LL * static_cast<long long>(filler.size()));
}

// Bytes that arrive one at a time keep the idle bound away wherever they
// fall, even inside a header line that never ends; the error names the bound
// that did end the exchange: the one on the whole operation.
TEST_F(HttpBoundsTest, TrickledBytesAreCutByTheTotalBoundAndSayItWas) {
  struct Case {
    const char* name;
    std::vector<gk::DripPiece> script;
  } cases[] = {
      {"inside the status line", {{"HTTP/1.1 2"}, {"0", milliseconds(50), 1000}}},
      {"inside a header line", {{"HTTP/1.1 200 OK\r\nX-Slow: "}, {"a", milliseconds(50), 1000}}},
      {"header lines, byte by byte", {{"HTTP/1.1 200 OK\r\n"}, {"X", milliseconds(50), 1000}}},
      {"in the body", {{kHead}, {"x", milliseconds(50), 1000}}},
  };
  options_.limits.idleMs = 300;
  options_.limits.totalMs = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::DripServer server(pki_->trusted, c.script);
    ASSERT_EQ(server.start(), std::nullopt);
    auto started = std::chrono::steady_clock::now();
    HttpResult r = postTo(server);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error,
              "Post \"" + url_ + "\": timed out after 800 ms, the bound on the whole operation");
    EXPECT_GE(took, milliseconds(800));
    EXPECT_LT(took, milliseconds(1300));
  }
}

// A header line over libcurl's ceiling is reported as such, not as a lack of
// memory; one just under it is read.
TEST_F(HttpBoundsTest, OversizedHeaderLineIsNamed) {
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{90 * 1024, true}, {200 * 1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string line = "X-Big: " + std::string(c.length, 'a') + "\r\n";
    gk::DripServer server(pki_->trusted,
                          {{"HTTP/1.1 200 OK\r\n" + line + "Content-Length: 2\r\n\r\n{}"}});
    ASSERT_EQ(server.start(), std::nullopt);
    HttpResult r = postTo(server);
    if (c.fits) {
      EXPECT_EQ(r.outcome, HttpOutcome::Replied) << r.error.value_or("");
      EXPECT_EQ(r.reply.body, "{}");
    } else {
      EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
      EXPECT_EQ(r.error, "Post \"" + url_ + "\": reply header line exceeds 102400 bytes");
    }
  }
}

// The run's deadline cuts whatever bound is running when it falls, in every
// phase of the exchange, and says it was the deadline.
TEST_F(HttpBoundsTest, RunDeadlineCutsEveryPhase) {
  struct Case {
    const char* name;
    std::vector<gk::DripPiece> script;  // empty: a listener that never starts TLS
  } cases[] = {
      {"before the TLS handshake", {}},
      {"before the status line", {{"HTTP/1.1 200 OK\r\n", milliseconds(10000)}}},
      {"inside the headers", {{"HTTP/1.1 200 OK\r\nX-A: 1\r\n"}}},
      {"halfway through the body", {{kHead + "{\"Result\":1,"}}},
      {"while bytes keep trickling", {{kHead}, {"x", milliseconds(50), 1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<gk::SilentListener> silent;
    std::unique_ptr<gk::DripServer> drip;
    int port = 0;
    if (c.script.empty()) {
      silent = std::make_unique<gk::SilentListener>();
      ASSERT_EQ(silent->start(), std::nullopt);
      port = silent->port();
    } else {
      drip = std::make_unique<gk::DripServer>(pki_->trusted, c.script);
      ASSERT_EQ(drip->start(), std::nullopt);
      port = drip->port();
    }
    std::string url = "https://localhost:" + std::to_string(port) + "/api/cfg";
    auto started = std::chrono::steady_clock::now();
    options_.deadline = started + milliseconds(400);
    options_.deadlineSeconds = 7;
    HttpResult r = httpPost({url, "{}", std::nullopt}, options_);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, "Post \"" + url + "\": run deadline of 7 s exceeded");
    EXPECT_TRUE(r.error.isDeadlineExceeded());
    // Not before the deadline, and not long after it (all other bounds are 5 s).
    EXPECT_GE(took, milliseconds(400));
    EXPECT_LT(took, milliseconds(900));
  }
}

// The deadline spans the redirects of one operation, and the hop it cuts is
// the one named.
TEST_F(HttpBoundsTest, RunDeadlineSpansRedirects) {
  gk::Gatekeeper server(slowRedirectLoop(), sameCa());
  ASSERT_EQ(server.start(), std::nullopt);
  auto started = std::chrono::steady_clock::now();
  options_.deadline = started + milliseconds(500);
  options_.deadlineSeconds = 50;
  HttpResult r = httpPost({server.url("/a"), "{}", std::nullopt}, options_);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(*r.error == "Post \"" + server.url("/a") + "\": run deadline of 50 s exceeded" ||
              *r.error == "Post \"" + server.url("/b") + "\": run deadline of 50 s exceeded")
      << *r.error;
  EXPECT_LT(took, milliseconds(1000));
  EXPECT_TRUE(r.error.isDeadlineExceeded());
  EXPECT_GE(server.requestCount(), 2u);  // it did follow, until the deadline
  server.stop();
}

// A deadline already passed sends nothing; one far ahead leaves the bounds as
// they are.
TEST_F(HttpBoundsTest, RunDeadlinePassedOrFarAhead) {
  gk::DripServer server(pki_->trusted, {{"HTTP/1.1 20"}});
  ASSERT_EQ(server.start(), std::nullopt);
  std::string url = "https://localhost:" + std::to_string(server.port()) + "/api/cfg";
  options_.deadlineSeconds = 5;

  options_.deadline = std::chrono::steady_clock::now() - milliseconds(1);
  HttpResult passed = httpPost({url, "{}", std::nullopt}, options_);
  EXPECT_EQ(passed.outcome, HttpOutcome::NotFormed);
  EXPECT_EQ(passed.error, "Post \"" + url + "\": run deadline of 5 s exceeded");
  EXPECT_TRUE(passed.error.isDeadlineExceeded());
  EXPECT_EQ(server.requests(), 0);

  options_.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  options_.limits.idleMs = 300;
  HttpResult ahead = httpPost({url, "{}", std::nullopt}, options_);
  EXPECT_EQ(ahead.outcome, HttpOutcome::NoReply);
  EXPECT_EQ(ahead.error, "Post \"" + url + "\": no data received for 300 ms");
  EXPECT_FALSE(ahead.error.isDeadlineExceeded());
  EXPECT_EQ(server.requests(), 1);
}

// The connection bound covers name resolution: a name server that never
// answers (and a resolver that would wait 3 x 30 s for it) ends the request at
// the bound. The request runs in a child of its own, in a private network.
TEST_F(HttpBoundsTest, ConnectionBoundHoldsWhileTheNameServerIsSilent) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    std::string text = privnet::enter();
    if (text.empty()) {
      options_.limits.connectTimeoutMs = 400;
      auto started = std::chrono::steady_clock::now();
      HttpResult r =
          httpPost({"https://gatekeeper.example:3216/login", "{}", std::nullopt}, options_);
      auto took =
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
      text = errorText(r.error) + "|" + std::to_string(took.count());
    }
    (void)!write(report[1], text.data(), text.size());
    _exit(0);
  }
  close(report[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  auto bar = got.rfind('|');
  ASSERT_NE(bar, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, bar),
            "Post \"https://gatekeeper.example:3216/login\": no connection within 400 ms");
  EXPECT_LT(std::stoll(got.substr(bar + 1)), 1400);
}

}  // namespace

}  // namespace tallowbright
