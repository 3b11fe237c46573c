/*
 * Runs login, the three queries and logout against a local HTTPS test server, gk::Gatekeeper,
 * which records each request it receives; the tests check bodies, cookies, log lines and errors.
 * api_ carries state between calls: login stores the session token in it, and the queries and
 * logout send that token as the lum.sid cookie, so a query made before a login sends nothing. Each
 * test starts its own server through start(), which also points the client at the server's CA file
 * and port. loggedIn() then logs in and clears the recorded requests and the log, so a test sees
 * only its own.
 */
#include "agent/session/session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/platform/log.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/scoped_env.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

// The queries return this text, without sending anything, when api_.sessiontoken is empty.
const std::string kNoToken = "no sessiontoken provided. Make sure to use login() first";
// login returns this text whenever no reply arrives, even though the client error is logged; the
// queries return the client error itself instead.
const std::string kEndOfInput = "unexpected end of JSON input";

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  // Binding to port 0 makes the system pick a free loopback port, and getsockname reads which one
  // it picked. Closing the socket leaves nothing listening there. The function returns 0 if any
  // step fails, which the caller rejects.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_.Username = "admin";
    api_.Password = "s3cret";
    // The server's certificate is checked against this host name, so it is left as localhost.
    api_.URL = "localhost";
  }
  void TearDown() override { server_.reset(); }

  // A later call replaces the running server, which is how the loop tests give each case a fresh
  // one. The ASSERT returns only from this helper, not from the test.
  void start(gk::Scenario scenario, gk::GatekeeperOptions options = {}) {
    server_ = std::make_unique<gk::Gatekeeper>(std::move(scenario), std::move(options));
    ASSERT_EQ(server_->start(), std::nullopt);
    // Makes the client trust the test server's own CA.
    http_.caFile = server_->caFile();
    api_.Port = server_->port();
  }
  std::vector<std::string> logLines() const { return log_.lines(); }
  std::string logText() const { return log_.contents(); }
  void clearLog() const { log_.clear(); }
  // Logs in against the demo scenario and forgets the login's requests and lines.
  void loggedIn(gk::Scenario scenario = gk::demoScenario()) {
    start(std::move(scenario));
    ASSERT_EQ(login(api_, http_), std::nullopt);
    ASSERT_EQ(api_.sessiontoken, gk::kDemoToken);
    // Clearing here keeps the login's request and log lines out of the test that follows.
    server_->clearRequests();
    clearLog();
  }

  // env_ is held for the whole test, alongside the log capture, server and settings the tests use.
  CleanHttpEnv env_;
  TempLog log_;
  std::unique_ptr<gk::Gatekeeper> server_;
  API api_;
  HttpOptions http_;
};

TEST_F(SessionTest, LoginPostsTheCredentialsAndKeepsTheToken) {
  start(gk::demoScenario());
  EXPECT_EQ(login(api_, http_), std::nullopt);
  EXPECT_EQ(api_.sessiontoken, gk::kDemoToken);

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/login");
  // Keys are sorted, so password comes before username.
  EXPECT_EQ(reqs[0].body, R"({"password":"s3cret","username":"admin"})");
  // No cookie is sent before a token exists.
  EXPECT_FALSE(reqs[0].hasHeader("Cookie"));
  // Two blanks follow each StatusCode: colon.
  EXPECT_EQ(logLines(), (std::vector<std::string>{"Logging in with username \"admin\":",
                                                  "Login StatusCode:  200"}));
  // The password is sent but never logged.
  EXPECT_EQ(logText().find("s3cret"), std::string::npos);
}

// Completing the settings is the run's step before the login, not the login's.
TEST_F(SessionTest, LoginPostsTheSettingsAsItGetsThem) {
  start(gk::demoScenario());
  api_.Username.clear();
  api_.Password.clear();
  ASSERT_EQ(login(api_, http_), std::nullopt);
  EXPECT_EQ(api_.Username, "");
  // Empty credentials are posted as they are, not filled in.
  EXPECT_EQ(server_->requests().at(0).body, R"({"password":"","username":""})");
  EXPECT_EQ(logLines().at(0), "Logging in with username \"\":");
}

TEST_F(SessionTest, DebugLoginLogsTheBodyWithTheTokenBlanked) {
  start(gk::demoScenario());
  api_.Debug = true;
  ASSERT_EQ(login(api_, http_), std::nullopt);
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Login StatusCode:  200");
  // With Debug on, the reply body is logged as a third line, with the token blanked.
  EXPECT_EQ(lines[2], gk::loginBody(""));
  EXPECT_EQ(logText().find(gk::kDemoToken), std::string::npos);
}

TEST_F(SessionTest, PasswordTravelsWithJsonEscapes) {
  start(gk::demoScenario());
  api_.Password = "a&<b>\"c\\d";
  ASSERT_EQ(login(api_, http_), std::nullopt);
  EXPECT_EQ(server_->requests().at(0).body,
            R"({"password":"a\u0026\u003cb\u003e\"c\\d","username":"admin"})");
}

TEST_F(SessionTest, LoginFailures) {
  gk::Reply html = gk::jsonReply("<html><body>Login</body></html>");
  html.contentType = "text/html";
  struct Case {
    const char* name;
    gk::Reply reply;
    // The HTML case has to fail on decoding, so it is only checked not to be auth failed or the
    // empty-input text.
    std::optional<std::string> error;  // nullopt: the decoder's error, not "auth failed"
  };
  const std::vector<Case> cases = {
      {"401 with JSON", gk::jsonReply(gk::loginBody("tok"), 401), "auth failed"},
      {"200 with HTML", html, std::nullopt},
      {"empty token", gk::jsonReply(gk::loginBody("")), "auth failed"},
      {"success false", gk::jsonReply(gk::loginBody("tok", false)), "auth failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gk::Scenario s = gk::demoScenario();
    // Each case restarts the server with a different login reply, clears the log, and empties the
    // token left by the case before.
    s.login = c.reply;
    start(s);
    clearLog();
    api_.sessiontoken.clear();
    Error e = login(api_, http_);
    ASSERT_TRUE(e);
    if (c.error) {
      EXPECT_EQ(*e, *c.error);
    } else {
      EXPECT_NE(*e, "auth failed");
      EXPECT_NE(*e, kEndOfInput);
    }
    EXPECT_EQ(api_.sessiontoken, "");
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // Even a failed login logs both the username line and the reply's own status.
    EXPECT_EQ(lines[1], "Login StatusCode:  " + std::to_string(c.reply.status));
  }
}

TEST_F(SessionTest, LoginWithoutAnyReplyLogsTheErrorAndStatusZero) {
  api_.Port = closedPort();
  ASSERT_GT(api_.Port, 0);
  EXPECT_EQ(login(api_, http_), kEndOfInput);
  EXPECT_EQ(api_.sessiontoken, "");
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Logging in with username \"admin\":");
  // With no reply, the client error is logged between the username line and a status of 0.
  EXPECT_TRUE(
      lines[1].starts_with("Post \"https://localhost:" + std::to_string(api_.Port) + "/login\": "))
      << lines[1];
  EXPECT_EQ(lines[2], "Login StatusCode:  0");
}

TEST_F(SessionTest, LoginToAServerWhoseCertificateFailsCountsAsNoReply) {
  // With either kind of certificate the handshake fails before any request arrives, so the server
  // counts 0 requests and the run looks the same as one with no reply.
  for (gk::CertKind kind : {gk::CertKind::UntrustedIssuer, gk::CertKind::OtherHost}) {
    SCOPED_TRACE(static_cast<int>(kind));
    gk::GatekeeperOptions o;
    o.cert = kind;
    start(gk::demoScenario(), o);
    clearLog();
    EXPECT_EQ(login(api_, http_), kEndOfInput);
    EXPECT_EQ(api_.sessiontoken, "");
    EXPECT_EQ(server_->requestCount(), 0u);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with("Post \"https://localhost:")) << lines[1];
    EXPECT_EQ(lines[2], "Login StatusCode:  0");
  }
}

TEST_F(SessionTest, LoginWithANegativePortLogsAndReturnsTheUrlError) {
  api_.Port = -1;
  // A bad port fails while the URL is being parsed, so no StatusCode line is logged and this error
  // is returned as written.
  const std::string error = "parse \"https://localhost:-1/login\": invalid port \":-1\" after host";
  EXPECT_EQ(login(api_, http_), error);
  EXPECT_EQ(logLines(), (std::vector<std::string>{"Logging in with username \"admin\":", error}));
}

TEST_F(SessionTest, QueriesWithoutTokenSendNothing) {
  start(gk::demoScenario());
  clearLog();
  auto counter = getSystemCounter(api_, http_);
  auto status = getServerStatus(api_, http_);
  auto info = getSystemInfo(api_, http_);
  EXPECT_EQ(counter.error, kNoToken);
  EXPECT_EQ(status.error, kNoToken);
  EXPECT_EQ(info.error, kNoToken);
  EXPECT_EQ(counter.value.MsgType, "");
  EXPECT_EQ(status.value.ResultCode, 0);
  EXPECT_EQ(server_->requestCount(), 0u);
  // Nothing is logged when no request is sent.
  EXPECT_EQ(logText(), "");
}

TEST_F(SessionTest, QueriesSendTheirRequestWithTheSessionCookie) {
  loggedIn();
  auto counter = getSystemCounter(api_, http_);
  auto status = getServerStatus(api_, http_);
  auto info = getSystemInfo(api_, http_);
  ASSERT_EQ(counter.error, std::nullopt);
  ASSERT_EQ(status.error, std::nullopt);
  ASSERT_EQ(info.error, std::nullopt);
  EXPECT_EQ(counter.value.MsgType, "SystemCounter");
  EXPECT_EQ(status.value.MsgType, "ServerStatus");
  EXPECT_EQ(info.value.MsgType, "SystemInfo");

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 3u);
  const std::vector<std::string> names = {"SystemCounter", "ServerStatus", "SystemInfo"};
  // Each body is 97 fixed bytes plus the name, for example 97 + 13 = 110 for SystemCounter and 97
  // + 10 = 107 for SystemInfo.
  const std::vector<size_t> sizes = {110, 109, 107};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(reqs[i].path, "/api/cfg");
    EXPECT_EQ(reqs[i].body, R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":")" +
                                names[i] + R"(","Component":"CFGPROXY","MsgType":"test"})");
    EXPECT_EQ(reqs[i].body.size(), sizes[i]);
    // The token travels only as the lum.sid cookie, never as an Authorization header.
    EXPECT_EQ(reqs[i].headerValues("Cookie"),
              std::vector<std::string>{std::string("lum.sid=") + gk::kDemoToken});
    EXPECT_FALSE(reqs[i].hasHeader("Authorization"));
  }
  EXPECT_EQ(logLines(), (std::vector<std::string>{"SystemCounter StatusCode:  200",
                                                  "ServerStatus StatusCode:  200",
                                                  "SystemInfo StatusCode:  200"}));
}

TEST_F(SessionTest, DebugQueriesLogTheirBodies) {
  loggedIn();
  api_.Debug = true;
  ASSERT_EQ(getServerStatus(api_, http_).error, std::nullopt);
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ServerStatus StatusCode:  200");
  // With Debug on, each query logs its body right after its status line.
  EXPECT_NE(lines[1].find("\"MsgType\":\"ServerStatus\""), std::string::npos) << lines[1];
}

TEST_F(SessionTest, QueryAnsweredWithAnErrorStatusFails) {
  gk::Scenario s = gk::demoScenario();
  // Well-formed replies, but refused: the record must not pass for a healthy server.
  s.systemCounter.status = 500;
  s.serverStatus.status = 503;
  s.systemInfo.status = 404;
  loggedIn(s);
  api_.Debug = true;
  auto counter = getSystemCounter(api_, http_);
  auto status = getServerStatus(api_, http_);
  auto info = getSystemInfo(api_, http_);
  // An error status fails the query with the reply's status text, while the returned value keeps
  // its defaults.
  EXPECT_EQ(counter.error, "SystemCounter query failed: 500 Internal Server Error");
  EXPECT_EQ(status.error, "ServerStatus query failed: 503 Service Unavailable");
  EXPECT_EQ(info.error, "SystemInfo query failed: 404 Not Found");
  EXPECT_EQ(counter.value.MsgType, "");
  EXPECT_EQ(counter.value.ResultCode, 0);
  EXPECT_EQ(status.value.MsgType, "");
  EXPECT_EQ(info.value.MsgType, "");
  auto lines = logLines();
  // With Debug on, each refused query still logs its status and its body, two lines each.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "SystemCounter StatusCode:  500");
  EXPECT_EQ(lines[2], "ServerStatus StatusCode:  503");
  EXPECT_EQ(lines[4], "SystemInfo StatusCode:  404");
  EXPECT_NE(lines[1].find("\"MsgType\":\"SystemCounter\""), std::string::npos);
}

TEST_F(SessionTest, QueryWithAnEmptyBodyFails) {
  gk::Scenario s = gk::demoScenario();
  s.systemInfo = gk::jsonReply("");
  loggedIn(s);
  auto info = getSystemInfo(api_, http_);
  // A 200 reply with an empty body fails on decoding, after the status line has been logged.
  EXPECT_EQ(info.error, kEndOfInput);
  EXPECT_EQ(info.value.MsgType, "");
  EXPECT_EQ(logLines(), std::vector<std::string>{"SystemInfo StatusCode:  200"});
}

TEST_F(SessionTest, QueryWithoutReplyReturnsTheClientErrorAndLogsNothing) {
  gk::Scenario s = gk::demoScenario();
  s.systemCounter.fault = gk::Fault::CloseBeforeHeaders;
  loggedIn(s);
  auto counter = getSystemCounter(api_, http_);
  ASSERT_TRUE(counter.error);
  // Unlike login, a query with no reply returns the client error and logs nothing.
  EXPECT_TRUE(counter.error->starts_with("Post \"" + server_->url("/api/cfg") + "\": "))
      << *counter.error;
  EXPECT_EQ(counter.value.MsgType, "");
  EXPECT_EQ(logText(), "");

  // The same holds for a URL that cannot be parsed.
  api_.Port = -1;
  auto bad = getServerStatus(api_, http_);
  EXPECT_EQ(bad.error, "parse \"https://localhost:-1/api/cfg\": invalid port \":-1\" after host");
  EXPECT_EQ(logText(), "");
}

TEST_F(SessionTest, LogoutClearsTheTokenAndLogsTheReplyBlock) {
  loggedIn();
  EXPECT_EQ(logout(api_, http_), std::nullopt);
  EXPECT_EQ(api_.sessiontoken, "");

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/logout");
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "");
  // The empty body is still sent with a length of 0.
  EXPECT_EQ(reqs[0].header("Content-Length"), "0");
  EXPECT_EQ(reqs[0].headerValues("Cookie"),
            std::vector<std::string>{std::string("lum.sid=") + gk::kDemoToken});

  auto lines = logLines();
  ASSERT_EQ(lines.size(), 11u);
  // The log names no token here; the line ends in a blank.
  EXPECT_EQ(lines[0], "Logging out with sessiontoken ");
  EXPECT_EQ(lines[1], "Logout StatusCode:  200");
  EXPECT_EQ(lines[2], "Response Info:");
  EXPECT_EQ(lines[3], "  Error      : <nil>");
  EXPECT_EQ(lines[4], "  Status Code: 200");
  EXPECT_EQ(lines[5], "  Status     : 200 OK");
  EXPECT_EQ(lines[6], "  Proto      : HTTP/1.1");
  // Time and Received At depend on the clock, so only their labels and the m=+ part are checked.
  EXPECT_TRUE(lines[7].starts_with("  Time       : ")) << lines[7];
  EXPECT_TRUE(lines[8].starts_with("  Received At: ")) << lines[8];
  EXPECT_NE(lines[8].find(" m=+"), std::string::npos) << lines[8];
  EXPECT_EQ(lines[9], "  Body       :");
  EXPECT_EQ(lines[10], R"( {"success":true,"message":"logged out"})");
  EXPECT_EQ(logText().find(gk::kDemoToken), std::string::npos);
}

TEST_F(SessionTest, LogoutRefusedKeepsTheToken) {
  gk::Scenario s = gk::demoScenario();
  // A 204 counts as a refused logout, and the token is kept for a later try.
  s.logout = gk::jsonReply("", 204);
  loggedIn(s);
  EXPECT_EQ(logout(api_, http_), "logout failed");
  EXPECT_EQ(api_.sessiontoken, gk::kDemoToken);
  auto lines = logLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Logout StatusCode:  204");
  EXPECT_EQ(lines[5], "  Status     : 204 No Content");
}

TEST_F(SessionTest, LogoutWithoutTokenStillSendsAnEmptyCookie) {
  start(gk::demoScenario());
  EXPECT_EQ(logout(api_, http_), std::nullopt);
  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 1u);
  // With no token, the cookie is still sent, with an empty value.
  EXPECT_EQ(reqs[0].headerValues("Cookie"), std::vector<std::string>{"lum.sid="});
}

TEST_F(SessionTest, LogoutWithoutReplyReturnsTheClientError) {
  loggedIn();
  // With the server stopped, logout gets no reply; it returns the client error, keeps the token,
  // and logs only its first line.
  server_->stop();
  Error e = logout(api_, http_);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->starts_with("Post \"" + server_->url("/logout") + "\": ")) << *e;
  EXPECT_EQ(api_.sessiontoken, gk::kDemoToken);
  EXPECT_EQ(logLines(), std::vector<std::string>{"Logging out with sessiontoken "});
}

TEST_F(SessionTest, EveryOperationHasItsOwnConnectionAndNoServerCookie) {
  gk::Scenario s = gk::demoScenario();
  // The server's Set-Cookie headers must not be sent back.
  s.login.headers.emplace_back("Set-Cookie", "srv=login; Path=/");
  s.systemCounter.headers.emplace_back("Set-Cookie", "srv=counter; Path=/");
  start(s);
  ASSERT_EQ(login(api_, http_), std::nullopt);
  ASSERT_EQ(getSystemCounter(api_, http_).error, std::nullopt);
  ASSERT_EQ(getServerStatus(api_, http_).error, std::nullopt);
  ASSERT_EQ(getSystemInfo(api_, http_).error, std::nullopt);
  ASSERT_EQ(logout(api_, http_), std::nullopt);

  auto reqs = server_->requests();
  ASSERT_EQ(reqs.size(), 5u);
  std::set<int> ports;
  for (const auto& r : reqs) ports.insert(r.remotePort);
  // Five distinct client ports mean that each call opened a connection of its own.
  EXPECT_EQ(ports.size(), 5u);
  for (size_t i = 1; i < reqs.size(); ++i) {
    // Every call after the login sends only the lum.sid cookie.
    EXPECT_EQ(reqs[i].headerValues("Cookie"),
              std::vector<std::string>{std::string("lum.sid=") + gk::kDemoToken})
        << reqs[i].path;
  }
}

// Debug bodies are logged as received, over several lines; the logout block,
// which is written without -debug too, keeps every reply text on one line.
TEST_F(SessionTest, OnlyDebugBodiesKeepTheirLineBreaks) {
  gk::Scenario s = gk::demoScenario();
  // A multi-line login body shows that the Debug log keeps the body's own line breaks, with the
  // token blanked.
  s.login.body = std::string("{\n  \"success\": true,\n  \"info\": {\"sessionToken\": \"") +
                 gk::kDemoToken + "\"}\n}";
  s.logout.body = "{\"success\": true}\nauth failed";
  start(s);
  api_.Debug = true;
  ASSERT_EQ(login(api_, http_), std::nullopt);
  ASSERT_EQ(logout(api_, http_), std::nullopt);
  const std::string text = logText();
  EXPECT_NE(text.find("Login StatusCode:  200\n"
                      "{\n  \"success\": true,\n  \"info\": {\"sessionToken\": \"\"}\n}\n"),
            std::string::npos)
      << text;
  // In the logout block the \n is escaped, so the body stays on one line.
  EXPECT_NE(text.find("  Body       :\n {\"success\": true}\\nauth failed\n"), std::string::npos)
      << text;
  auto lines = logLines();
  // No logged line may be the forged auth failed text on its own.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "auth failed"), lines.end()) << text;
}

TEST(Endpoint, JoinsAddressPortAndPathUnchanged) {
  API api;
  api.URL = "gk.example";
  api.Port = 3216;
  // The parts are joined as they are, without checking them.
  EXPECT_EQ(endpoint(api, "/login"), "https://gk.example:3216/login");
  api.URL = "[::1]";
  api.Port = -5;
  // A negative port passes through unchanged, and an address already in brackets keeps them.
  EXPECT_EQ(endpoint(api, "/api/cfg"), "https://[::1]:-5/api/cfg");
  api.URL = "::1";  // a bare IPv6 address gets the brackets it needs in a URL
  EXPECT_EQ(endpoint(api, "/api/cfg"), "https://[::1]:-5/api/cfg");
}

}  // namespace

}  // namespace tallowbright
