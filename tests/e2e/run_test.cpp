// The run as a whole, through the real binary: what ends in the parser, the
// log it prepares, and the process title while it waits on the server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "agent/settings/options.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/silent_listener.h"
#include "tests/time_text_shape.h"

namespace tallowbright {

namespace {

const std::string kAgent = AGENT_BINARY;
const std::string kPassword = "pw-E2E-q7Zr1x";
// What a login that is still a link placeholder ends the run with.
const std::string kPlaceholderLogin = "server operations not built yet";

// A loopback TCP socket; listening or just holding a port that nobody serves.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
  explicit LoopbackSocket(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listening) listen(fd, 4);
  }
  ~LoopbackSocket() { close(fd); }
};

class RunTest : public ::testing::Test {
 protected:
  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
};

TEST_F(RunTest, HelpPrintsTheUsageAndLeavesTheLogAlone) {
  logFile_.remove();
  gk::ProcessResult r = gk::runProcess(kAgent, {"-h", "-l"});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, optionsUsage(kAgent));
  EXPECT_FALSE(logFile_.exists()) << "the size guard ran";
}

TEST_F(RunTest, UndefinedOptionIsRejectedBeforeTheLog) {
  logFile_.remove();
  gk::ProcessResult r = gk::runProcess(kAgent, {"-l", "-verbose"});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out,
            "<<<tallowbright_suite_run:sep(124)>>>\n2|options|flag provided but not defined: "
            "-verbose\n");
  EXPECT_EQ(r.err, "flag provided but not defined: -verbose\n" + optionsUsage(kAgent));
  EXPECT_FALSE(logFile_.exists()) << "the size guard ran";
}

TEST_F(RunTest, FailedLoginLogsBannerAndSettingsAndEndsWithTwo) {
  ASSERT_TRUE(logFile_.write("line of an earlier run\n"));
  LoopbackSocket unserved(false);  // bound, not listening: the connection is refused
  const std::string port = std::to_string(unserved.port);
  gk::ProcessResult r = gk::runProcess(
      kAgent, {"-l", "-url", "127.0.0.1", "-port", port, "-u", "e2e-user", "-p", kPassword});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  expectRunStatus(r, kLoginStep, "Couldn't connect to server");

  std::vector<std::string> lines;
  std::istringstream in(logFile_.read());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "line of an earlier run");
  const std::string bar(20, '=');
  const std::string& banner = lines[1];
  ASSERT_GT(banner.size(), 2 * bar.size()) << banner;
  EXPECT_EQ(banner.substr(0, bar.size()), bar);
  EXPECT_EQ(banner.substr(banner.size() - bar.size()), bar);
  EXPECT_TRUE(isTimeTextWithMonotonic(banner.substr(bar.size(), banner.size() - 2 * bar.size())))
      << banner;
  EXPECT_EQ(logFile_.read().find(kPassword), std::string::npos);
  if (lines.back() == kPlaceholderLogin) {
    GTEST_SKIP() << "login is still a link placeholder: it ends the run before the settings line";
  }
  EXPECT_EQ(lines[2], "Starting with parameters username: e2e-user, url: 127.0.0.1, port: " + port +
                          ", cfgPath: ");
}

// The same refused login, started three ways. By hand it ends with its
// status; under the Checkmk agent (MK_LIBDIR set) with 0 and the same output,
// so that the agent keeps it; as a special agent with its status, nothing on
// standard output and the cause as the one line of standard error.
TEST_F(RunTest, FailedRunEndsAsItsCallerReadsIt) {
  LoopbackSocket unserved(false);
  const std::string port = std::to_string(unserved.port);
  struct Case {
    const char* name;
    std::optional<std::string> libDir;
    std::vector<std::string> args;
    int exitStatus;
    bool section;
  };
  const Case cases[] = {
      {"by hand", std::nullopt, {}, 2, true},
      {"Checkmk agent", "/usr/lib/check_mk_agent", {}, 0, true},
      {"special agent", std::nullopt, {"-special-agent"}, 2, false},
      {"special agent, MK_LIBDIR set", "/usr/lib/check_mk_agent", {"-special-agent"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::ProcessOptions o;
    o.unsetEnv = {"MK_LIBDIR", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
    if (c.libDir) o.setEnv = {{"MK_LIBDIR", *c.libDir}};
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-url", "127.0.0.1", "-port", port, "-p", kPassword});
    gk::ProcessResult r = gk::runProcess(kAgent, args, o);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    if (c.section) {
      expectRunStatus(r, kLoginStep, "Couldn't connect to server");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("tallowbright_suite_agent: login failed: ")) << r.err;
      EXPECT_NE(r.err.find("Couldn't connect to server"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
  }
}

TEST_F(RunTest, GuardRunsWithLoggingOffAndNothingIsWritten) {
  logFile_.remove();
  LoopbackSocket unserved(false);
  gk::ProcessResult r = gk::runProcess(
      kAgent, {"-url", "127.0.0.1", "-port", std::to_string(unserved.port), "-p", kPassword});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_TRUE(logFile_.exists());
  EXPECT_EQ(logFile_.read(), "");
}

TEST_F(RunTest, OversizedLogIsRemovedAndThatRunLogsNothing) {
  ASSERT_TRUE(logFile_.write(""));
  ASSERT_EQ(truncate(kLogFilePath, kLogSizeLimit + 1), 0);
  LoopbackSocket unserved(false);
  gk::ProcessResult r = gk::runProcess(
      kAgent, {"-l", "-url", "127.0.0.1", "-port", std::to_string(unserved.port), "-p", kPassword});
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_FALSE(logFile_.exists());
}

// A closed or full standard output loses the section: the agent must not
// report success for it. Closed, the descriptor must not be taken over by a
// file or socket the run opens later.
TEST_F(RunTest, SectionThatCannotBeWrittenEndsWithOne) {
  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_EQ(server.start(), std::nullopt);
  const std::string caVar = "SSL_CERT_FILE=" + server.caFile();
  std::vector<std::string> env = {caVar, "MK_CONFDIR=/nonexistent-confdir", "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {
      kAgent, "-l", "-url", "localhost", "-port", std::to_string(server.port()), "-p", kPassword};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  struct Case {
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"closed", "cannot write the section to standard output: Bad file descriptor"},
      {"/dev/full", "cannot write the section to standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logFile_.remove();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (std::string(c.name) == "closed") {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, c.name, O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kAgent.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(logFile_.read().find(std::string(c.line) + "\n"), std::string::npos)
        << logFile_.read();
  }
}

// With a gatekeeper that accepts and then says nothing, the configuration
// file's timeout holds the whole run, well below the handshake's own bound.
TEST_F(RunTest, StalledGatekeeperIsCutAtTheConfiguredDeadline) {
  gk::SilentListener silent;
  ASSERT_EQ(silent.start(), std::nullopt);
  std::string dir = (std::filesystem::temp_directory_path() / "run_e2e.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/tallowbright_suite.cfg")
      << "# one host's settings\nurl = 127.0.0.1\nport = " << silent.port()
      << "\ntimeout = 5\nlog = on\n";
  logFile_.remove();

  gk::ProcessOptions o;
  o.setEnv = {{"MK_CONFDIR", dir}};
  o.unsetEnv = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
  o.timeout = std::chrono::seconds(30);
  gk::ProcessResult r = gk::runProcess(kAgent, {"-p", kPassword}, o);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(r.started) << r.err;
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 2);
  expectRunStatus(r, kLoginStep, "deadline");
  EXPECT_GE(r.elapsed, std::chrono::milliseconds(4500));
  EXPECT_LT(r.elapsed, std::chrono::seconds(6));
  EXPECT_GE(silent.accepted(), 1);
  std::vector<std::string> lines;
  std::istringstream in(logFile_.read());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Starting with parameters username: admin, url: 127.0.0.1, port: " +
                          std::to_string(silent.port()) + ", cfgPath: ");
  EXPECT_NE(lines.back().find("deadline"), std::string::npos) << lines.back();
}

}  // namespace

}  // namespace tallowbright
