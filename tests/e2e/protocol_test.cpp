// The session and query protocol through the real binary against the test
// gatekeeper: what the server sees, what the agent prints, what it logs and how
// it ends, for a good run and for every way the server can fail it.
#include <gtest/gtest.h>
#include <time.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "agent/settings.h"
#include "agent/logger.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"

namespace {

using gk::Route;

const std::string kAgent = AGENT_BINARY;
const std::string kHeader = "<<<tallowbright_suite_v2:sep(124)>>>\n";
// Holds the characters that the login body must escape.
const std::string kPassword = "pw&<E2E>\"x";
const std::string kPasswordJson = R"(pw\u0026\u003cE2E\u003e\"x)";
const std::string kToken = gk::kDemoToken;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string queryBody(const std::string& reqType) {
  return R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":")" + reqType +
         R"(","Component":"CFGPROXY","MsgType":"test"})";
}

// Whole days from now to midnight UTC of an eight-digit date, truncated.
int64_t daysUntil(const std::string& date) {
  tm t{};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  t.tm_mday = std::stoi(date.substr(6, 2));
  return static_cast<int64_t>(timegm(&t) - time(nullptr)) / 86400;
}

std::string licenceLines(int64_t days) {
  int level = days <= 10 ? 2 : days <= 30 ? 1 : 0;
  std::string text =
      days == 1 ? "1 day left on your license.|2"
                : std::to_string(days) + " days left on your license.|" + std::to_string(level);
  return "VALUES|LICENSE|days_left|" + std::to_string(days) + "|0|0\n" + "COMPONENT|LICENSE|" +
         text + "\n";
}

// The section for the demo scenario, worked out by hand from its replies.
std::string demoSection(int64_t days) {
  std::string lic = licenceLines(days);
  std::string values = lic.substr(0, lic.find('\n') + 1);
  std::string component = lic.substr(lic.find('\n') + 1);
  return kHeader +
         "VALUES|STARTER|componentcount|11|0|12\n"
         "VALUES|STARTER|jobcount_total|7|0|0\n"
         "VALUES|STARTER|jobcount_Fax|3|0|8\n"
         "VALUES|STARTER|jobcount_SMS|1|0|4\n"
         "VALUES|STARTER|jobcount_Voice|0|0|2\n"
         "VALUES|STARTER|jobcount_Mwi|0|0|1\n"
         "VALUES|STARTER|jobcount_SMTP|2|0|6\n"
         "VALUES|STARTER|jobcount_Print|0|0|0\n"
         "VALUES|STARTER|jobcount_File|1|0|3\n"
         "VALUES|CTRL|components_registered|14|0|14\n"
         "VALUES|CTRL|jobs_waiting|5|0|20\n"
         "VALUES|CTRL|jobs_errors|1|0|2\n"
         "VALUES|SPLIT|activejobs|2|0|9\n"
         "VALUES|SPLIT|waiting_jobs|4|0|15\n"
         "VALUES|CFGPROXY|active_sessions|3|1|5\n"
         "VALUES|REQUEUE|jobs_waiting|6|0|30\n" +
         values +
         "VALUES|CONV01|activejobs|1|0|4\n"
         "VALUES|CONV02|activejobs|0|0|3\n"
         "VALUES|PDFCONV|activejobs|2|0|2\n"
         "VALUES|INOUT_SMTP|activejobs|1|0|5\n"
         "VALUES|INOUT_FILE|activejobs|0|0|1\n"
         "VALUES|FAXSRV01|activejobs_total|3|0|7\n"
         "VALUES|FAXSRV01|activejobs_in|1|0|4\n"
         "VALUES|FAXSRV01|activejobs_out|2|0|5\n"
         "VALUES|FAXSRV02|activejobs_total|0|0|2\n"
         "VALUES|FAXSRV02|activejobs_in|0|0|1\n"
         "VALUES|FAXSRV02|activejobs_out|0|0|1\n" +
         component +
         "COMPONENT|STARTER|(Ready) |0\n"
         "COMPONENT|CTRL|(Ready)|0\n"
         "COMPONENT|SPLIT|(Busy)|0\n"
         "COMPONENT|FAXSRV01|(Drain Exit)|2\n"
         "COMPONENT|PDFCONV|(Stopped)|1\n"
         "COMPONENT|INOUT_SMTP|(Pause)|1\n"
         "COMPONENT|CONV02|(Error) Ghostscript not found|2\n"
         "COMPONENT|FAXSRV02|(Drain Alert) FAXSRV02.Line2: drain requested\\nFAXSRV02.Line3: no "
         "dial tone\\n|1\n"
         "COMPONENT|REQUEUE|(Temporary Error)|2\n"
         "COMPONENT|CONV01|(Ready)|0\n";
}

struct FailureCase;

// One agent run's view of the world: the fixed paths saved and restored, a
// server, and no secret file or proxy that could interfere.
class ProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pkiDir_ = new gk::TempDir("protocol-pki");
    auto made = gk::makeTestPki(pkiDir_->path());
    ASSERT_EQ(made.error, std::nullopt);
    pki_ = std::make_shared<const gk::TestPki>(made.value);
  }
  static void TearDownTestSuite() {
    pki_.reset();
    delete pkiDir_;
  }

  void SetUp() override {
    ASSERT_TRUE(pki_);
    // An existing, empty log: the writer appends but never creates it.
    ASSERT_TRUE(logFile_.write(""));
    config_.remove();
  }

  void startServer(const std::function<void(gk::Scenario&)>& tweak = {},
                   gk::GatekeeperOptions options = {}) {
    gk::Scenario s = gk::demoScenario(expiry_);
    if (tweak) tweak(s);
    options.pki = pki_;
    server_ = std::make_unique<gk::Gatekeeper>(std::move(s), options);
    ASSERT_EQ(server_->start(), std::nullopt);
  }

  gk::ProcessOptions agentEnvironment() const {
    gk::ProcessOptions o;
    o.setEnv = {{"SSL_CERT_FILE", pki_->caFile}, {"MK_CONFDIR", confDir_.path()}};
    o.unsetEnv = {"SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                  "ALL_PROXY",    "all_proxy",   "NO_PROXY",    "no_proxy"};
    return o;
  }

  gk::ProcessResult runAgentAt(const std::string& port, std::vector<std::string> extra = {"-l"},
                               gk::ProcessOptions options = {}) {
    gk::ProcessOptions env = agentEnvironment();
    options.setEnv = env.setEnv;
    options.unsetEnv = env.unsetEnv;
    std::vector<std::string> args{"-url", "localhost", "-port", port,
                                  "-u",   "admin",     "-p",    kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    gk::ProcessResult r = gk::runProcess(kAgent, args, options);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut) << "the agent was killed after the harness time limit";
    return r;
  }
  gk::ProcessResult runAgent(std::vector<std::string> extra = {"-l"},
                             gk::ProcessOptions options = {}) {
    return runAgentAt(std::to_string(server_->port()), std::move(extra), std::move(options));
  }

  std::vector<std::string> logLines() const { return splitLines(logFile_.read()); }
  void expectFailure(const FailureCase& c);

  std::vector<Route> routes() const {
    std::vector<Route> out;
    for (const auto& r : server_->requests()) out.push_back(r.route);
    return out;
  }

  std::string expectedSection(int64_t daysBefore, int64_t daysAfter, const std::string& out) {
    // The run may straddle a day boundary of the licence count.
    std::string before = demoSection(daysBefore);
    return out == demoSection(daysAfter) ? out : before;
  }

  static inline gk::TempDir* pkiDir_ = nullptr;
  static inline std::shared_ptr<const gk::TestPki> pki_;
  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
  gk::TempDir confDir_{"protocol-confdir"};  // MK_CONFDIR without a secret file
  std::string expiry_ = gk::utcDatePlusDays(45);
  std::unique_ptr<gk::Gatekeeper> server_;
};

const std::vector<Route> kFullRun = {Route::Login, Route::SystemCounter, Route::ServerStatus,
                                     Route::SystemInfo, Route::Logout};

TEST_F(ProtocolTest, SuccessfulRunSpeaksTheProtocol) {
  startServer([](gk::Scenario& s) {
    // Cookies set by the server must not travel into the later operations.
    s.login.headers = {{"Set-Cookie", "lum.sid=server-set; Path=/"},
                       {"Set-Cookie", "tracker=42; Path=/"}};
  });
  int64_t before = daysUntil(expiry_);
  gk::ProcessResult r = runAgent();
  int64_t after = daysUntil(expiry_);

  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind(kHeader, 0), 0u) << r.out;
  EXPECT_EQ(r.out, expectedSection(before, after, r.out));

  auto reqs = server_->requests();
  ASSERT_EQ(routes(), kFullRun);
  for (size_t i = 0; i < reqs.size(); ++i) {
    SCOPED_TRACE(std::string(gk::routeName(reqs[i].route)));
    const auto& q = reqs[i];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.header("Content-Type"), "application/json");
    EXPECT_EQ(q.header("Accept"), "application/json");
    EXPECT_NE(q.header("User-Agent"), "");
    EXPECT_NE(q.header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_FALSE(q.hasHeader("Authorization"));
    EXPECT_EQ(q.header("Content-Length"), std::to_string(q.body.size()));
    if (i == 0) {
      EXPECT_FALSE(q.hasHeader("Cookie"));
    } else {
      EXPECT_EQ(q.headerValues("Cookie"), std::vector<std::string>{"lum.sid=" + kToken});
    }
    // Every operation has a connection of its own.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(q.remotePort, reqs[j].remotePort) << j;
  }
  EXPECT_EQ(reqs[0].path, "/login");
  EXPECT_EQ(reqs[0].body, R"({"password":")" + kPasswordJson + R"(","username":"admin"})");
  EXPECT_EQ(reqs[1].body, queryBody("SystemCounter"));
  EXPECT_EQ(reqs[1].body.size(), 110u);
  EXPECT_EQ(reqs[2].body, queryBody("ServerStatus"));
  EXPECT_EQ(reqs[3].body, queryBody("SystemInfo"));
  EXPECT_EQ(reqs[4].path, "/logout");
  EXPECT_EQ(reqs[4].body, "");
  EXPECT_EQ(reqs[4].header("Content-Length"), "0");

  auto log = logLines();
  ASSERT_FALSE(log.empty());
  auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(has("Starting with parameters username: admin, url: localhost, port: " +
                  std::to_string(server_->port()) + ", cfgPath: "));
  EXPECT_TRUE(has("Logging in with username \"admin\":"));
  EXPECT_TRUE(has("Login StatusCode:  200"));
  EXPECT_TRUE(has("SystemCounter StatusCode:  200"));
  EXPECT_TRUE(has("ServerStatus StatusCode:  200"));
  EXPECT_TRUE(has("SystemInfo StatusCode:  200"));
  EXPECT_TRUE(has("Logging out with sessiontoken "));
  EXPECT_TRUE(has("Logout StatusCode:  200"));
  std::string whole = logFile_.read();
  EXPECT_EQ(whole.find(kToken), std::string::npos);
  EXPECT_EQ(whole.find(kPassword), std::string::npos);
  EXPECT_EQ(whole.find(kPasswordJson), std::string::npos);
}

TEST_F(ProtocolTest, SectionIsOutBeforeTheLogoutIsAnswered) {
  startServer([](gk::Scenario& s) { s.logout.hang = true; });
  std::mutex mu;
  std::condition_variable cv;
  std::string seen;
  gk::ProcessOptions watch;
  watch.onStdout = [&](std::string_view chunk) {
    std::lock_guard lock(mu);
    seen += chunk;
    cv.notify_all();
  };
  gk::ProcessResult r;
  std::thread agent([&] { r = runAgent({"-l"}, watch); });
  bool logoutArrived = server_->waitForRequests(5, std::chrono::seconds(60));
  bool sectionOut = false;
  if (logoutArrived) {
    std::unique_lock lock(mu);
    sectionOut = cv.wait_for(lock, std::chrono::seconds(20), [&] {
      return seen.find("COMPONENT|CONV01|(Ready)|0\n") != std::string::npos;
    });
  }
  server_->stop();  // releases the logout; its failure must not matter
  agent.join();
  ASSERT_TRUE(logoutArrived);
  EXPECT_TRUE(sectionOut) << "the section was not written before the logout: " << seen;
  EXPECT_EQ(routes(), kFullRun);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out.rfind(kHeader, 0), 0u);
}

TEST_F(ProtocolTest, FailedLogoutLeavesStatusZero) {
  struct Case {
    const char* name;
    std::function<void(gk::Reply&)> logout;
    std::string lastLog;  // "" when the logout writes no line of its own
  } cases[] = {
      {"500", [](gk::Reply& r) { r = gk::jsonReply("{}", 500); }, "Logout StatusCode:  500"},
      {"204", [](gk::Reply& r) { r = gk::jsonReply("", 204); }, "Logout StatusCode:  204"},
      {"closed", [](gk::Reply& r) { r.fault = gk::Fault::CloseBeforeHeaders; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logFile_.write(""));
    startServer([&](gk::Scenario& s) { c.logout(s.logout); });
    gk::ProcessResult r = runAgent();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.rfind(kHeader, 0), 0u);
    EXPECT_NE(r.out.find("COMPONENT|CONV01|(Ready)|0\n"), std::string::npos);
    EXPECT_EQ(routes(), kFullRun);
    auto log = logLines();
    bool statusLogged = std::find(log.begin(), log.end(), c.lastLog) != log.end();
    if (c.lastLog.empty()) {
      EXPECT_EQ(log.back(), "Logging out with sessiontoken ");
    } else {
      EXPECT_TRUE(statusLogged) << c.lastLog;
      EXPECT_EQ(std::count(log.begin(), log.end(), "Response Info:"), 1);
    }
  }
}

TEST_F(ProtocolTest, GzipRepliesGiveTheSameSection) {
  startServer();
  gk::ProcessResult plain = runAgent();
  ASSERT_EQ(plain.exitStatus, 0);
  startServer([](gk::Scenario& s) {
    for (gk::Reply* r : {&s.login, &s.systemCounter, &s.serverStatus, &s.systemInfo, &s.logout})
      r->gzip = true;
  });
  gk::ProcessResult zipped = runAgent();
  EXPECT_EQ(zipped.exitStatus, 0);
  EXPECT_EQ(routes(), kFullRun);
  EXPECT_EQ(zipped.out, plain.out);
}

TEST_F(ProtocolTest, DebugLogShowsBodiesWithoutSecrets) {
  startServer();
  gk::ProcessResult r = runAgent({"-l", "-debug"});
  ASSERT_EQ(r.exitStatus, 0);
  std::string log = logFile_.read();
  // The login reply as received, but for the blanked token.
  std::string blanked = gk::loginBody("");
  EXPECT_NE(log.find(blanked + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("MsgType":"SystemCounter")"), std::string::npos);
  EXPECT_NE(log.find(R"("ComponentList":[)"), std::string::npos);
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find("DEMO-4F2A-9C1B-77E0-5D31"), std::string::npos);  // the licence key
}

struct RedirectCase {
  const char* name;
  std::function<void(gk::Scenario&)> tweak;
  std::vector<Route> routes;
  const char* movedMethod;  // method of the second request
};

TEST_F(ProtocolTest, RedirectsAreFollowed) {
  const RedirectCase cases[] = {
      {"307 keeps POST",
       [](gk::Scenario& s) {
         s.paths["/auth"] = s.login;
         s.login = gk::redirectTo(307, "/auth");
       },
       {Route::Login, Route::Extra, Route::SystemCounter, Route::ServerStatus, Route::SystemInfo,
        Route::Logout},
       "POST"},
      {"308 keeps POST",
       [](gk::Scenario& s) {
         s.paths["/auth"] = s.login;
         s.login = gk::redirectTo(308, "/auth");
       },
       {Route::Login, Route::Extra, Route::SystemCounter, Route::ServerStatus, Route::SystemInfo,
        Route::Logout},
       "POST"},
      {"303 turns into GET",
       [](gk::Scenario& s) {
         s.paths["/auth"] = s.login;
         s.login = gk::redirectTo(303, "/auth");
       },
       {Route::Login, Route::Extra, Route::SystemCounter, Route::ServerStatus, Route::SystemInfo,
        Route::Logout},
       "GET"},
      {"query moved",
       [](gk::Scenario& s) {
         s.paths["/cfg-moved"] = s.systemCounter;
         s.systemCounter = gk::redirectTo(307, "/cfg-moved");
       },
       {Route::Login, Route::SystemCounter, Route::Extra, Route::ServerStatus, Route::SystemInfo,
        Route::Logout},
       "POST"},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    startServer(c.tweak);
    gk::ProcessResult r = runAgent();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.rfind(kHeader, 0), 0u);
    ASSERT_EQ(routes(), c.routes);
    auto reqs = server_->requests();
    // The request after the redirect, against the one redirected.
    size_t moved = c.routes[1] == Route::Extra ? 1 : 2;
    EXPECT_EQ(reqs[moved].method, c.movedMethod);
    if (std::string(c.movedMethod) == "POST") {
      EXPECT_EQ(reqs[moved].body, reqs[moved - 1].body);
    } else {
      EXPECT_EQ(reqs[moved].body, "");
    }
    if (moved == 2) {
      EXPECT_EQ(reqs[2].header("Cookie"), "lum.sid=" + kToken);
    }
  }
}

TEST_F(ProtocolTest, TenRequestsInAllForOneOperation) {
  // /login, /r/8 ... /r/0: ten requests, the last one answers.
  startServer([](gk::Scenario& s) {
    s.chainEnd = s.login;
    s.login = gk::redirectTo(307, "/r/8");
  });
  gk::ProcessResult ok = runAgent();
  EXPECT_EQ(ok.exitStatus, 0);
  EXPECT_EQ(server_->requestCount(), 10u + 4u);

  // One more hop: the tenth request is answered with a redirect, which ends the login.
  ASSERT_TRUE(logFile_.write(""));
  startServer([](gk::Scenario& s) {
    s.chainEnd = s.login;
    s.login = gk::redirectTo(307, "/r/9");
  });
  gk::ProcessResult r = runAgent();
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(server_->requestCount(), 10u);
  auto log = logLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.size() >= 26 && l.compare(l.size() - 26, 26, "stopped after 10 redirects") == 0;
  })) << logFile_.read();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "unexpected end of JSON input");
}

// Where the agent is pointed for a failure case.
enum class Target { Server, NothingListening, NegativePort };

struct FailureCase {
  const char* name;
  std::function<void(gk::Scenario&)> tweak;
  int exitStatus;
  std::vector<Route> routes;
  // The last lines of the log; "*" stands for any non-empty line (texts whose
  // wording comes from a library).
  std::vector<std::string> logTail;
  gk::GatekeeperOptions server = {};
  Target target = Target::Server;
  std::string absentFromLog = "";  // a line prefix that must not occur
};

std::string withMember(std::string body, const std::string& member, const std::string& value) {
  // Replace the first occurrence of "member":<value up to , or }>.
  std::string key = "\"" + member + "\":";
  size_t at = body.find(key);
  if (at == std::string::npos) return body;
  size_t start = at + key.size();
  size_t depth = 0, end = start;
  for (; end < body.size(); ++end) {
    char ch = body[end];
    if (ch == '{' || ch == '[') ++depth;
    if (ch == '}' || ch == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (ch == ',' && depth == 0) break;
  }
  return body.replace(start, end - start, value);
}

gk::GatekeeperOptions withCert(gk::CertKind kind) {
  gk::GatekeeperOptions o;
  o.cert = kind;
  return o;
}

gk::GatekeeperOptions plainHttp() {
  gk::GatekeeperOptions o;
  o.plainHttp = true;
  return o;
}

const std::vector<std::string> kNoReplyLogin = {"*", "Login StatusCode:  0",
                                                "unexpected end of JSON input"};
const std::vector<Route> kLogin = {Route::Login};
const std::vector<Route> kToCounter = {Route::Login, Route::SystemCounter};
const std::vector<Route> kToStatus = {Route::Login, Route::SystemCounter, Route::ServerStatus};
const std::vector<Route> kToInfo = {Route::Login, Route::SystemCounter, Route::ServerStatus,
                                    Route::SystemInfo};

std::vector<FailureCase> loginFailures() {
  return {
      {"nothing listening", {}, 2, {}, kNoReplyLogin, {}, Target::NothingListening},
      {"login 401 with JSON",
       [](gk::Scenario& s) {
         s.login = gk::jsonReply(R"({"success":false,"message":"invalid credentials"})", 401);
       },
       2,
       kLogin,
       {"Login StatusCode:  401", "auth failed"}},
      {"login 401 with a token",
       [](gk::Scenario& s) { s.login = gk::jsonReply(gk::loginBody("T"), 401); },
       2,
       kLogin,
       {"Login StatusCode:  401", "auth failed"}},
      {"login 200 with HTML",
       [](gk::Scenario& s) {
         s.login = gk::jsonReply("<html><body>Sign in</body></html>");
         s.login.contentType = "text/html";
       },
       2,
       kLogin,
       {"Login StatusCode:  200", "*"},
       {},
       Target::Server,
       "auth failed"},
      {"login empty token",
       [](gk::Scenario& s) { s.login = gk::jsonReply(gk::loginBody("")); },
       2,
       kLogin,
       {"Login StatusCode:  200", "auth failed"}},
      {"login success false",
       [](gk::Scenario& s) { s.login = gk::jsonReply(gk::loginBody("T", false)); },
       2,
       kLogin,
       {"Login StatusCode:  200", "auth failed"}},
      {"login null body",
       [](gk::Scenario& s) { s.login = gk::jsonReply("null"); },
       2,
       kLogin,
       {"Login StatusCode:  200", "auth failed"}},
      {"login closed before headers",
       [](gk::Scenario& s) { s.login.fault = gk::Fault::CloseBeforeHeaders; }, 2, kLogin,
       kNoReplyLogin},
      {"untrusted certificate", {}, 2, {}, kNoReplyLogin, withCert(gk::CertKind::UntrustedIssuer)},
      {"expired certificate", {}, 2, {}, kNoReplyLogin, withCert(gk::CertKind::Expired)},
      {"certificate for another host", {}, 2, {}, kNoReplyLogin, withCert(gk::CertKind::OtherHost)},
      {"plain HTTP port", {}, 2, {}, kNoReplyLogin, plainHttp()},
      {"negative port",
       {},
       2,
       {},
       {"Logging in with username \"admin\":", "*", "*"},
       {},
       Target::NegativePort,
       "Login StatusCode"},
  };
}

std::vector<FailureCase> queryFailures() {
  return {
      // System counters: exit status 3.
      {"counter malformed",
       [](gk::Scenario& s) { s.systemCounter.body = R"({"MsgType":"SystemCounter",)"; },
       3,
       kToCounter,
       {"SystemCounter StatusCode:  200", "*"}},
      {"counter kind error",
       [](gk::Scenario& s) {
         s.systemCounter.body = withMember(s.systemCounter.body, "Result", "\"0\"");
       },
       3,
       kToCounter,
       {"SystemCounter StatusCode:  200", "*"}},
      {"counter 500",
       [](gk::Scenario& s) {
         s.systemCounter = gk::jsonReply(R"({"Result":0,"ErrText":"internal"})", 500);
       },
       3,
       kToCounter,
       {"SystemCounter StatusCode:  500", "SystemCounter query failed: 500 Internal Server Error"}},
      {"counter Conv null",
       [](gk::Scenario& s) {
         s.systemCounter.body = withMember(s.systemCounter.body, "Conv", "null");
       },
       3,
       kToCounter,
       {"SystemCounter StatusCode:  200", "Undecodable list value: null",
        "union does not contain null"}},
      {"counter empty body",
       [](gk::Scenario& s) { s.systemCounter.body = ""; },
       3,
       kToCounter,
       {"SystemCounter StatusCode:  200", "unexpected end of JSON input"}},
      {"counter closed before headers",
       [](gk::Scenario& s) { s.systemCounter.fault = gk::Fault::CloseBeforeHeaders; },
       3,
       kToCounter,
       {"Login StatusCode:  200", "*"},
       {},
       Target::Server,
       "SystemCounter StatusCode"},

      // Server status: exit status 4.
      {"status CompStat string",
       [](gk::Scenario& s) {
         s.serverStatus.body = withMember(s.serverStatus.body, "CompStat", "\"7\"");
       },
       4,
       kToStatus,
       {"ServerStatus StatusCode:  200", "*"}},
      {"status NfyComp string",
       [](gk::Scenario& s) {
         s.serverStatus =
             gk::jsonReply(R"({"Response":{"ComponentList":[{"Name":"A","NfyComp":"down"}]}})");
       },
       4,
       kToStatus,
       {"ServerStatus StatusCode:  200", "Undecodable list value: \"down\"",
        "union does not contain string"}},
      {"status 503",
       [](gk::Scenario& s) { s.serverStatus = gk::jsonReply("{}", 503); },
       4,
       kToStatus,
       {"ServerStatus StatusCode:  503", "ServerStatus query failed: 503 Service Unavailable"}},
      {"status closed before headers",
       [](gk::Scenario& s) { s.serverStatus.fault = gk::Fault::CloseBeforeHeaders; },
       4,
       kToStatus,
       {"SystemCounter StatusCode:  200", "*"},
       {},
       Target::Server,
       "ServerStatus StatusCode"},

      // System information: exit status 5.
      {"info kind error",
       [](gk::Scenario& s) {
         s.systemInfo.body = withMember(s.systemInfo.body, "Failover", "\"no\"");
       },
       5,
       kToInfo,
       {"SystemInfo StatusCode:  200", "*"}},
      {"info 404",
       [](gk::Scenario& s) { s.systemInfo = gk::jsonReply("{}", 404); },
       5,
       kToInfo,
       {"SystemInfo StatusCode:  404", "SystemInfo query failed: 404 Not Found"}},
      {"info 500 with a reason of its own",
       [](gk::Scenario& s) {
         s.systemInfo = gk::jsonReply("{}", 500);
         s.systemInfo.reason = "Licence Store Offline";
       },
       5,
       kToInfo,
       {"SystemInfo StatusCode:  500", "SystemInfo query failed: 500 Licence Store Offline"}},
      {"info reset mid reply",
       [](gk::Scenario& s) { s.systemInfo.fault = gk::Fault::ResetMidReply; },
       5,
       kToInfo,
       {"ServerStatus StatusCode:  200", "*"},
       {},
       Target::Server,
       "SystemInfo StatusCode"},
  };
}

void ProtocolTest::expectFailure(const FailureCase& c) {
  SCOPED_TRACE(c.name);
  ASSERT_TRUE(logFile_.write(""));
  startServer(c.tweak, c.server);
  std::string port = std::to_string(server_->port());
  if (c.target == Target::NothingListening) server_->stop();  // the port stays unserved
  if (c.target == Target::NegativePort) port = "-" + port;

  gk::ProcessResult r = runAgentAt(port);
  EXPECT_EQ(r.exitStatus, c.exitStatus);
  EXPECT_EQ(r.out, "");  // the section alone goes there, and only after all three replies
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(routes(), c.routes);

  auto log = logLines();
  ASSERT_GE(log.size(), c.logTail.size()) << logFile_.read();
  for (size_t i = 0; i < c.logTail.size(); ++i) {
    const std::string& got = log[log.size() - c.logTail.size() + i];
    if (c.logTail[i] == "*")
      EXPECT_NE(got, "") << "log line " << i << " of the tail";
    else
      EXPECT_EQ(got, c.logTail[i]) << logFile_.read();
  }
  for (const auto& line : log) {
    EXPECT_NE(line.rfind("Logging out", 0), 0u) << "no logout after a failure";
    if (!c.absentFromLog.empty()) {
      EXPECT_NE(line.rfind(c.absentFromLog, 0), 0u) << line;
    }
  }
  if (c.target == Target::NegativePort) {
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 1], log[log.size() - 2]);  // the login's line, then the run's
  }
}

// Login failures end with status 2.
TEST_F(ProtocolTest, LoginFailuresEndTheRunWithTwo) {
  for (const FailureCase& c : loginFailures()) expectFailure(c);
}

// Query failures end with 3, 4 or 5: counters, status, system information.
TEST_F(ProtocolTest, QueryFailuresEndTheRunWithTheirStatus) {
  for (const FailureCase& c : queryFailures()) expectFailure(c);
}

// The one case that waits for the agent's own bound on a silent server.
TEST_F(ProtocolTest, StalledQueryEndsTheRunAfterTheIdleBound) {
  startServer([](gk::Scenario& s) { s.systemCounter.hang = true; });
  gk::ProcessResult r = runAgent();
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(routes(), kToCounter);
  auto log = logLines();
  ASSERT_GE(log.size(), 2u) << logFile_.read();
  EXPECT_EQ(log[log.size() - 2], "Login StatusCode:  200");
  EXPECT_NE(log.back(), "");
}

}  // namespace
