// The session and query protocol through the real binary against the test
// gatekeeper: what the server sees, what the agent prints and what it logs in
// a good run. The ways a server can fail a run are the fault matrix's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/agent_env.h"
#include "tests/e2e/demo_section.h"
#include "tests/e2e/log_lines.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

using gk::Route;

const std::string kAgent = AGENT_BINARY;
const std::string kHeader = "<<<tallowbright_suite_v2:sep(124)>>>\n";
// Holds the characters that the login body must escape.
const std::string kPassword = "pw&<E2E>\"x";
const std::string kPasswordJson = R"(pw\u0026\u003cE2E\u003e\"x)";
const std::string kToken = gk::kDemoToken;

std::string queryBody(const std::string& reqType) {
  return R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":")" + reqType +
         R"(","Component":"CFGPROXY","MsgType":"test"})";
}

// One agent run's view of the world: the fixed paths saved and restored, a
// server, and no secret file or proxy that could interfere.
class ProtocolTest : public TestPkiSuite {
 protected:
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

  gk::ProcessResult runAgent(std::vector<std::string> extra = {"-l"},
                             gk::ProcessOptions options = {}) {
    gk::ProcessOptions env = agentEnvironment(pki_->caFile, confDir_.path());
    options.setEnv = env.setEnv;
    options.unsetEnv = env.unsetEnv;
    std::vector<std::string> args{"-url", "localhost", "-port", std::to_string(server_->port()),
                                  "-u",   "admin",     "-p",    kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    gk::ProcessResult r = gk::runProcess(kAgent, args, options);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut) << "the agent was killed after the harness time limit";
    return r;
  }

  std::vector<std::string> logLines() const { return splitLines(logFile_.read()); }

  std::vector<Route> routes() const {
    std::vector<Route> out;
    for (const auto& r : server_->requests()) out.push_back(r.route);
    return out;
  }

  std::string expectedSection(int64_t daysBefore, int64_t daysAfter, const std::string& out) {
    // The run may straddle a day boundary of the licence count.
    std::string before = demoSection(daysBefore) + demoSoftwareSection(expiry_);
    return out == demoSection(daysAfter) + demoSoftwareSection(expiry_) ? out : before;
  }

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

// Starts `program` with standard output on `outFd`, standard error into
// `errPath`, and the environment changed as `env` says; the process id, or -1.
pid_t spawnWithOutput(const std::string& program, const std::vector<std::string>& args,
                      const gk::ProcessOptions& env, int outFd, const std::string& errPath) {
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    std::string name = var.substr(0, var.find('='));
    bool dropped = std::any_of(env.unsetEnv.begin(), env.unsetEnv.end(),
                               [&](const std::string& n) { return n == name; }) ||
                   std::any_of(env.setEnv.begin(), env.setEnv.end(),
                               [&](const auto& kv) { return kv.first == name; });
    if (!dropped) vars.push_back(var);
  }
  for (const auto& [name, value] : env.setEnv) vars.push_back(name + "=" + value);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (errFd < 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) _exit(127);
    ::execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(errFd);
  return pid;
}

// A reader that takes nothing of a section larger than a pipe holds (64 KiB):
// the write is waited on until the deadline and no longer, the logout does
// not wait past it either, and the run ends with status 1, the section not
// written whole. Standard output is a blocking pipe, as most callers make it.
TEST_F(ProtocolTest, ReaderThatStopsReadingEndsTheRunAtTheDeadline) {
  const gk::LargeSize size{.components = 4000, .convElements = 200, .sendRecElements = 50};
  gk::GatekeeperOptions o;
  o.pki = pki_;
  server_ = std::make_unique<gk::Gatekeeper>(gk::largeScenario(size), o);
  ASSERT_EQ(server_->start(), std::nullopt);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string errPath = confDir_.path() + "/stderr";
  constexpr int kDeadline = 5;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid =
      spawnWithOutput(kAgent,
                      {"-l", "-url", "localhost", "-port", std::to_string(server_->port()), "-p",
                       kPassword, "-timeout", std::to_string(kDeadline)},
                      agentEnvironment(pki_->caFile, confDir_.path()), out[1], errPath);
  ASSERT_GT(pid, 0);
  ::close(out[1]);
  int status = 0;
  pid_t ended = 0;
  // The harness's own bound, far past the run's.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  char buffer[65536];
  const ssize_t held = ::read(out[0], buffer, sizeof buffer);  // what the pipe took
  ::close(out[0]);
  server_->stop();

  ASSERT_NE(ended, 0) << "the run was still writing after 30 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(took, std::chrono::seconds(kDeadline + 1));
  EXPECT_GT(held, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(held, 0))).rfind(kHeader, 0),
            0u);
  // Login and the three queries; the logout came after the deadline and was
  // never sent.
  EXPECT_EQ(routes(), (std::vector<Route>{Route::Login, Route::SystemCounter, Route::ServerStatus,
                                          Route::SystemInfo}));
  std::vector<std::string> log = logLines();
  auto wrote = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with(
        "cannot write the section to standard output: the run's deadline passed "
        "with ");
  });
  EXPECT_NE(wrote, log.end()) << logFile_.read();
}

// A proxy URL libcurl cannot read: the cause names the proxy without its
// credentials in the run-status section, on standard error and in the log,
// from -proxy and from HTTPS_PROXY alike. The address is one no proxy
// setting reaches directly.
TEST_F(ProtocolTest, ProxyCredentialsReachNoOutput) {
  const std::string proxies[] = {"http://svc:Pr0xy Secret@127.0.0.1:3128",
                                 "http://svc:Pr0xy-Secret@127.0.0.1:99999",
                                 "htp://svc:Pr0xy-Secret@127.0.0.1:3128"};
  for (const std::string& proxy : proxies) {
    for (bool fromEnvironment : {false, true}) {
      SCOPED_TRACE(proxy + (fromEnvironment ? " in HTTPS_PROXY" : " in -proxy"));
      ASSERT_TRUE(logFile_.write(""));
      gk::ProcessOptions env = agentEnvironment(pki_->caFile, confDir_.path());
      std::vector<std::string> args = {"-l", "-url", "192.0.2.1", "-port", "3216",
                                       "-p", "cHc=", "-timeout",  "5"};
      if (fromEnvironment) {
        env.setEnv.emplace_back("HTTPS_PROXY", proxy);
        std::erase(env.unsetEnv, "HTTPS_PROXY");
      } else {
        args.insert(args.end(), {"-proxy", proxy});
      }
      gk::ProcessResult r = gk::runProcess(kAgent, args, env);
      ASSERT_TRUE(r.started) << r.err;
      EXPECT_EQ(r.exitStatus, 2) << r.err;
      EXPECT_NE(r.out.find("2|login|"), std::string::npos) << r.out;
      const std::string log = logFile_.read();
      for (const std::string* text :
           std::initializer_list<const std::string*>{&r.out, &r.err, &log}) {
        EXPECT_EQ(text->find("Secret"), std::string::npos) << *text;
        EXPECT_EQ(text->find("svc"), std::string::npos) << *text;
      }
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

// Ten requests in all still get their reply; the fault matrix's redirect
// loops show that the run stops there.
TEST_F(ProtocolTest, TenRequestsInAllForOneOperation) {
  // /login, /r/8 ... /r/0: ten requests, the last one answers.
  startServer([](gk::Scenario& s) {
    s.chainEnd = s.login;
    s.login = gk::redirectTo(307, "/r/8");
  });
  gk::ProcessResult ok = runAgent();
  EXPECT_EQ(ok.exitStatus, 0);
  EXPECT_EQ(server_->requestCount(), 10u + 4u);
}

}  // namespace

}  // namespace tallowbright
