// Secrets through the real binary: the password (from -p or from the secret
// file), the session token and the licence key never reach the log (not even
// with -debug, which logs reply bodies), standard output or standard error,
// whether the run succeeds or fails; and the password is not on the command
// line that process listings show while the run waits on the server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/agent_env.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/refusing_relay.h"
#include "tests/gatekeeper/scenarios.h"

namespace tallowbright {

namespace {

const std::string kAgent = AGENT_BINARY;
const std::string kHeader = "<<<tallowbright_suite_v2:sep(124)>>>\n";
// Unusual values, so that finding one anywhere cannot be a coincidence.
const std::string kPassword = "Pw-Qz8vXk2-sEcrEt-e2e";
const std::string kFilePassword = "Fp-7mWq3Lr-sEcrEt-file";
const std::string kToken = "Tk-9hYd4Nc-sEssIon-e2e";
const std::string kLicenceKey = "DEMO-4F2A-9C1B-77E0-5D31";  // the demo system information's

std::string base64(const std::string& text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The arguments of a /proc/<pid>/cmdline text.
std::vector<std::string> splitNul(const std::string& raw) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : raw) {
    if (c != '\0') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(std::move(part));
      part.clear();
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The pid of our child process running `program`, 0 when there is none.
pid_t childRunning(const std::string& program) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path want = fs::canonical(program, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path() / "stat");
    // "pid (comm) state ppid ...": comm may hold blanks, so read after its ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != getpid()) continue;
    if (fs::read_symlink(entry.path() / "exe", ec) == want) return std::stoi(name);
  }
  return 0;
}

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logFile_.write(""));
    config_.remove();
  }

  // The demo server, with our token at login; the query replies carry the
  // demo token in their own "sessionToken" members.
  void startServer(const std::function<void(gk::Scenario&)>& tweak = {}) {
    gk::Scenario s = gk::demoScenario();
    s.login = gk::jsonReply(gk::loginBody(kToken));
    if (tweak) tweak(s);
    server_ = std::make_unique<gk::Gatekeeper>(std::move(s));
    ASSERT_EQ(server_->start(), std::nullopt);
  }

  gk::ProcessResult runAgent(std::vector<std::string> extra) {
    gk::ProcessOptions o = agentEnvironment(server_->caFile(), confDir_.path());
    o.timeout = std::chrono::seconds(60);
    std::vector<std::string> args{"-url", "localhost", "-port", std::to_string(server_->port())};
    args.insert(args.end(), extra.begin(), extra.end());
    gk::ProcessResult r = gk::runProcess(kAgent, args, o);
    EXPECT_TRUE(r.started) << r.err;
    return r;
  }

  bool writeSecretFile(const std::string& contents) const {
    std::ofstream out(confDir_.path() + "/tallowbright_suite.secret", std::ios::binary);
    out << contents;
    return static_cast<bool>(out);
  }

  // None of the secrets in the log, on standard output or on standard error.
  void expectNoSecret(const gk::ProcessResult& r) {
    const std::string log = logFile_.read();
    for (const std::string& secret :
         {kPassword, kFilePassword, kToken, std::string(gk::kDemoToken), kLicenceKey}) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
      EXPECT_EQ(r.out.find(secret), std::string::npos);
      EXPECT_EQ(r.err.find(secret), std::string::npos);
    }
  }

  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
  gk::TempDir confDir_{"secrets-confdir"};
  std::unique_ptr<gk::Gatekeeper> server_;
};

// A whole run, with and without -debug: the password from -p, then from the
// secret file. The login body shows that the password was really used.
TEST_F(SecretsTest, SuccessfulRunsKeepEverySecretOutOfLogAndOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::string& password;
    bool debug;
  } cases[] = {
      {"-p", {"-l", "-p", kPassword}, kPassword, false},
      {"-p, debug", {"-l", "-debug", "-p", kPassword}, kPassword, true},
      {"secret file", {"-l"}, kFilePassword, false},
      {"secret file, debug", {"-l", "-debug"}, kFilePassword, true},
  };
  ASSERT_TRUE(writeSecretFile(kFilePassword + "\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logFile_.write(""));
    startServer();
    gk::ProcessResult r = runAgent(c.args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind(kHeader, 0), 0u);
    auto reqs = server_->requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_NE(reqs[0].body.find("\"password\":\"" + c.password + "\""), std::string::npos)
        << reqs[0].body;
    EXPECT_EQ(reqs[4].header("Cookie"), "lum.sid=" + kToken);
    // With -debug the bodies are there, the secrets blanked.
    if (c.debug) {
      EXPECT_NE(logFile_.read().find("\"LicenseKey\":\"\""), std::string::npos);
    }
    expectNoSecret(r);
  }
}

// Failed runs log the error, and with -debug the reply that caused it: the
// secrets that reply carries stay out all the same.
TEST_F(SecretsTest, FailedRunsKeepEverySecretOutOfLogAndOutput) {
  auto replace = [](std::string body, const std::string& from, const std::string& to) {
    return body.replace(body.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::function<void(gk::Scenario&)> tweak;
    int exitStatus;
  } cases[] = {
      {"login refused with a token",
       [](gk::Scenario& s) { s.login = gk::jsonReply(gk::loginBody(kToken), 401); }, 2},
      {"counter reply not decodable",
       [&](gk::Scenario& s) {
         s.systemCounter.body = replace(s.systemCounter.body, "\"Result\":1", "\"Result\":\"1\"");
       },
       3},
      {"system information not decodable",
       [&](gk::Scenario& s) {
         s.systemInfo.body =
             replace(s.systemInfo.body, "\"Failover\":false", "\"Failover\":\"no\"");
       },
       5},
      {"system information cut short",
       [](gk::Scenario& s) { s.systemInfo.body.resize(s.systemInfo.body.find(kLicenceKey) + 30); },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logFile_.write(""));
    startServer(c.tweak);
    gk::ProcessResult r = runAgent({"-l", "-debug", "-p", kPassword});
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_TRUE(r.out.starts_with("<<<tallowbright_suite_run:sep(124)>>>\n" +
                                  std::to_string(c.exitStatus) + "|"))
        << r.out;
    EXPECT_NE(logFile_.read(), "");
    expectNoSecret(r);
  }
}

// A login the server refuses, and one whose server is gone, show in the status
// section and on standard error with their cause; the password is in neither,
// plain or in base64, nor in the log.
TEST_F(SecretsTest, FailedLoginNamesItsCauseButNeverThePassword) {
  struct Case {
    const char* name;
    bool refused;  // nothing takes the connection
    std::string cause;
  } cases[] = {
      {"401", false, "auth failed"},
      {"connection refused", true, "Couldn't connect to server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logFile_.write(""));
    startServer([](gk::Scenario& s) {
      s.login = gk::jsonReply(R"({"success":false,"message":"invalid credentials"})", 401);
    });
    gk::RefusingRelay gone(server_->port(), 0);
    ASSERT_EQ(gone.start(), std::nullopt);
    const int port = c.refused ? gone.port() : server_->port();
    gk::ProcessOptions o = agentEnvironment(server_->caFile(), confDir_.path());
    gk::ProcessResult r = gk::runProcess(
        kAgent, {"-l", "-url", "localhost", "-port", std::to_string(port), "-p", kPassword}, o);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitStatus, 2);
    expectRunStatus(r, kLoginStep, c.cause);
    EXPECT_EQ(server_->requests().size(), c.refused ? 0u : 1u);
    if (!c.refused) {
      EXPECT_NE(server_->requests()[0].body.find(kPassword), std::string::npos)
          << "the password was not sent";
    }
    const std::string log = logFile_.read();
    EXPECT_NE(log.find(c.cause), std::string::npos) << log;
    for (const std::string& secret : {kPassword, base64(kPassword), base64("admin:" + kPassword)}) {
      SCOPED_TRACE(secret);
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
  }
}

// Without -p and without a usable secret file the login fails for want of a
// password: the cause says so and names the file, in the status section, on
// standard error and as the log's last line. A file that gives a password
// leaves the cause as the server's, and its content appears nowhere.
TEST_F(SecretsTest, FailedLoginWithoutPasswordNamesTheSecretFile) {
  const std::string path = confDir_.path() + "/tallowbright_suite.secret";
  struct Case {
    const char* name;
    std::function<bool()> arrange;
    std::string cause;
  } cases[] = {
      {"missing", [] { return true; },
       "auth failed (no password: cannot read " + path + ": No such file or directory)"},
      {"a directory", [&] { return std::filesystem::create_directory(path); },
       "auth failed (no password: cannot read " + path + ": Is a directory)"},
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; },
       "auth failed (no password: cannot read " + path + ": not a regular file but a FIFO)"},
      {"a wrong password", [&] { return writeSecretFile(kFilePassword + "\n"); }, "auth failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    ASSERT_TRUE(c.arrange());
    ASSERT_TRUE(logFile_.write(""));
    startServer([](gk::Scenario& s) {
      s.login = gk::jsonReply(R"({"success":false,"message":"invalid credentials"})", 401);
    });
    gk::ProcessResult r = runAgent({"-l"});
    EXPECT_EQ(r.exitStatus, 2);
    expectRunStatus(r, kLoginStep, c.cause);
    EXPECT_EQ(r.out, std::string(kRunStatusHeader) + "\n2|login|" + c.cause + "\n");
    std::istringstream log(logFile_.read());
    std::string line, last;
    while (std::getline(log, line)) last = line;
    EXPECT_EQ(last, c.cause);
    expectNoSecret(r);
  }
  std::filesystem::remove_all(path);
}

// Secrets that arrive where the decoder expects another kind of value end the
// run with an error that says what was found: that text must not quote them.
TEST_F(SecretsTest, DecoderErrorsDoNotQuoteSecrets) {
  const std::string numericToken = "736184029371";
  const std::string numericKey = "418230977152";
  auto replace = [](std::string body, const std::string& from, const std::string& to) {
    return body.replace(body.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::function<void(gk::Scenario&)> tweak;
    int exitStatus;
    std::string secret;
  } cases[] = {
      {"numeric login token",
       [&](gk::Scenario& s) {
         s.login =
             gk::jsonReply(replace(gk::loginBody(kToken), "\"" + kToken + "\"", numericToken));
       },
       2, numericToken},
      {"numeric token in a query reply",
       [&](gk::Scenario& s) {
         s.serverStatus.body =
             replace(s.serverStatus.body, "\"" + std::string(gk::kDemoToken) + "\"", numericToken);
       },
       4, numericToken},
      {"numeric licence key",
       [&](gk::Scenario& s) {
         s.systemInfo.body = replace(s.systemInfo.body, "\"" + kLicenceKey + "\"", numericKey);
       },
       5, numericKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool debug : {false, true}) {
      ASSERT_TRUE(logFile_.write(""));
      startServer(c.tweak);
      std::vector<std::string> args{"-l", "-p", kPassword};
      if (debug) args.push_back("-debug");
      gk::ProcessResult r = runAgent(args);
      EXPECT_EQ(r.exitStatus, c.exitStatus);
      std::string log = logFile_.read();
      EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
      EXPECT_EQ(r.out.find(c.secret), std::string::npos);
      EXPECT_EQ(r.err.find(c.secret), std::string::npos);
    }
  }
}

// While the login waits for its reply, the command line shows the program
// alone: not the password given with -p, nor the user.
TEST_F(SecretsTest, PasswordIsNotOnTheCommandLineWhileTheRunWaits) {
  startServer([](gk::Scenario& s) { s.login.hang = true; });
  gk::ProcessResult r;
  std::thread agent([&] { r = runAgent({"-l", "-u", "secrets-user", "-p", kPassword}); });
  bool waiting = server_->waitForRequests(1, std::chrono::seconds(30));
  pid_t pid = waiting ? childRunning(kAgent) : 0;
  std::string cmdline = pid > 0 ? readFile("/proc/" + std::to_string(pid) + "/cmdline") : "";
  server_->stop();  // the login fails, the run ends
  agent.join();

  ASSERT_TRUE(waiting) << "the login never reached the server";
  ASSERT_GT(pid, 0) << "the agent was not found among our children";
  // The login request, with the password, had gone out by then.
  EXPECT_NE(server_->requests().at(0).body.find(kPassword), std::string::npos);
  EXPECT_EQ(splitNul(cmdline), std::vector<std::string>{kAgent});
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos);
  EXPECT_EQ(cmdline.find("secrets-user"), std::string::npos);
  EXPECT_EQ(r.exitStatus, 2);
  expectNoSecret(r);
}

}  // namespace

}  // namespace tallowbright
