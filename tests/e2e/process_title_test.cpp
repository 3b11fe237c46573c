// What a process listing shows of a running agent: in special-agent mode the
// server it connects to, in plug-in mode the program alone; never the
// password or the user, neither in the arguments nor in the environment.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/agent_env.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/silent_listener.h"
#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

namespace {

const char* kPassword = "title-test-password";
const char* kUser = "title-test-user";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The arguments of a /proc/<pid>/cmdline text; the NULs left where hidden
// options were end no argument.
std::vector<std::string> arguments(const std::string& cmdline) {
  std::vector<std::string> out;
  std::string part;
  for (char c : cmdline) {
    if (c != '\0') {
      part += c;
    } else if (!part.empty()) {
      out.push_back(std::move(part));
      part.clear();
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

TEST(ProcessTitleTest, ShowsTheServerOfASpecialAgentAndNeverThePassword) {
  gk::SilentListener silent;  // holds the run in its login
  ASSERT_EQ(silent.start(), std::nullopt);
  gk::TempDir pkiDir("title-pki");
  const auto pki = gk::makeTestPki(pkiDir.path());
  ASSERT_FALSE(pki.error) << *pki.error;
  const std::string port = std::to_string(silent.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wantTitle;  // after the invocation name
  } cases[] = {
      {"plug-in mode", {"-url", "127.0.0.1", "-port", port, "-u", kUser, "-p", kPassword}, {}},
      {"special agent",
       {"-special-agent", "-url", "127.0.0.1", "-port", port, "-u", kUser, "-p", kPassword},
       {"-special-agent", "127.0.0.1:" + port}},
      {"special agent, options in another order, host name",
       {"-p", kPassword, "-port=" + port, "-u", kUser, "-url=localhost", "-special-agent"},
       {"-special-agent", "localhost:" + port}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir confDir("title-conf");
    gk::ProcessOptions options = agentEnvironment(pki.value.caFile, confDir.path());
    options.timeout = std::chrono::seconds(60);
    bool held = false;
    std::string cmdline, environment;
    const int before = silent.accepted();
    options.onStarted = [&](pid_t pid) {
      for (int i = 0; i < 600 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = silent.accepted() > before;
      }
      // The run now waits for the login's handshake: its title is set.
      cmdline = readFile("/proc/" + std::to_string(pid) + "/cmdline");
      environment = readFile("/proc/" + std::to_string(pid) + "/environ");
      kill(pid, SIGTERM);
    };
    const gk::ProcessResult r = gk::runProcess(AGENT_BINARY, c.args, options);
    ASSERT_TRUE(held) << "the run never reached the listener: " << r.err;
    std::vector<std::string> want{AGENT_BINARY};
    want.insert(want.end(), c.wantTitle.begin(), c.wantTitle.end());
    EXPECT_EQ(arguments(cmdline), want);
    for (const std::string& text : {cmdline, environment}) {
      EXPECT_EQ(text.find(kPassword), std::string::npos);
      EXPECT_EQ(text.find(kUser), std::string::npos);
    }
    EXPECT_NE(environment.find("MK_CONFDIR="), std::string::npos) << "environ was not read";
  }
}

}  // namespace

}  // namespace tallowbright
