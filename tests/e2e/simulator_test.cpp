// The test gatekeeper as an administrator's simulator: on a fixed port, it
// refuses every password but its own, so that the agent's password setting can
// be tried against it before the real server. As a program (test_gatekeeper)
// it keeps its CA across restarts, names its port only while it listens, and
// ends at once, saying why, when it cannot start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/agent_env.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

namespace {

// A port that was free a moment ago on 127.0.0.1.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

TEST(SimulatorTest, FixedPortAndOnlyItsOwnPassword) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  gk::GatekeeperOptions options;
  options.port = port;
  options.password = "c2ltdWxhdG9y";  // base64, as the agent's help asks for
  gk::Gatekeeper server(gk::demoScenario(), options);
  ASSERT_FALSE(server.start());
  ASSERT_EQ(server.port(), port);
  gk::SavedFile log("/var/log/tallowbright_suite_agent.txt");

  struct Case {
    const char* password;
    int wantStatus;
    const char* wantLogLine;  // the run's last error
  } cases[] = {
      {"c2ltdWxhdG9y", 0, nullptr},
      {"simulator", 2, "auth failed\n"},  // the same password, not in its base64 form
      // An empty -p means none: the secret file's fault names the cause.
      {"", 2,
       "auth failed (no password: cannot read /etc/check_mk/tallowbright_suite.secret: No such "
       "file or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    ASSERT_TRUE(log.write(""));
    gk::ProcessOptions run;
    run.setEnv = {{"SSL_CERT_FILE", server.caFile()}};
    run.unsetEnv = {"HTTPS_PROXY", "https_proxy"};
    auto result =
        gk::runProcess(AGENT_BINARY, {"-port", std::to_string(port), "-p", c.password, "-l"}, run);
    EXPECT_EQ(result.exitStatus, c.wantStatus) << result.err;
    const std::string logText = log.read();
    if (c.wantLogLine) {
      EXPECT_TRUE(logText.ends_with(c.wantLogLine)) << logText;
      EXPECT_EQ(result.out,
                std::string("<<<tallowbright_suite_run:sep(124)>>>\n2|login|") + c.wantLogLine);
    } else {
      EXPECT_EQ(result.out.rfind("<<<tallowbright_suite_v2:sep(124)>>>\n", 0), 0u) << result.out;
    }
  }
}

TEST(SimulatorTest, TakenPortIsAnError) {
  gk::Gatekeeper first(gk::demoScenario());
  ASSERT_FALSE(first.start());
  gk::GatekeeperOptions options;
  options.port = first.port();
  gk::Gatekeeper second(gk::demoScenario(), options);
  const Error started = second.start();
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, "cannot bind 127.0.0.1 port " + std::to_string(first.port()) +
                          ": Address already in use");
}

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a TCP connection to 127.0.0.1:port is accepted now.
bool connects(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// One start of the simulator program on a state directory, as the guide
// starts it: wait (bounded) for DIR/port, look at the running server, stop it.
struct SimulatorRun {
  bool portFileAppeared = false;
  std::string portText;  // DIR/port as first read
  int port = 0;
  bool listenedWhenNamed = false;  // the port took a connection as soon as it was named
  std::string caPem;               // DIR/ca.pem while it ran
  gk::ProcessResult process;
};

SimulatorRun runSimulator(const fs::path& stateDir, int stopSignal = SIGTERM,
                          const std::function<void(const SimulatorRun&)>& whileRunning = {}) {
  SimulatorRun run;
  gk::ProcessOptions options;
  options.timeout = std::chrono::seconds(60);
  options.onStarted = [&](pid_t pid) {
    for (int i = 0; i < 600 && !run.portFileAppeared; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      run.portFileAppeared = fs::exists(stateDir / "port");
    }
    if (run.portFileAppeared) {
      run.portText = readFile(stateDir / "port");
      run.port = std::atoi(run.portText.c_str());
      run.listenedWhenNamed = connects(run.port);
      run.caPem = readFile(stateDir / "ca.pem");
      if (whileRunning) whileRunning(run);
    }
    kill(pid, stopSignal);
  };
  run.process = gk::runProcess(TEST_GATEKEEPER, {"--state-dir", stateDir.string()}, options);
  return run;
}

// A run of the agent that trusts only `caFile`, against the simulator.
gk::ProcessResult agentTrusting(const fs::path& caFile, int port) {
  gk::TempDir confDir("simulator-conf");
  return gk::runProcess(AGENT_BINARY,
                        {"-url", "127.0.0.1", "-port", std::to_string(port), "-p", "any-password"},
                        agentEnvironment(caFile.string(), confDir.path()));
}

const char* kMainSection = "<<<tallowbright_suite_v2:sep(124)>>>\n";

TEST(SimulatorProgramTest, NamesItsPortOnlyWhileItListens) {
  for (int stopSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(stopSignal));
    gk::TempDir dir("simulator");
    const fs::path state = fs::path(dir.path()) / "state";  // made by the simulator
    const SimulatorRun run = runSimulator(state, stopSignal);
    ASSERT_TRUE(run.portFileAppeared) << run.process.err;
    EXPECT_EQ(run.portText, std::to_string(run.port) + "\n");
    EXPECT_TRUE(run.listenedWhenNamed) << "port " << run.port << " named before it listened";
    EXPECT_FALSE(run.process.timedOut);
    EXPECT_EQ(run.process.exitStatus, 0) << run.process.err;
    EXPECT_EQ(run.process.err, "");
    // Stopped: the port file went with the server, and no temporary file stays.
    EXPECT_FALSE(fs::exists(state / "port"));
    EXPECT_FALSE(fs::exists(state / "port.tmp"));
    EXPECT_FALSE(connects(run.port));
  }
}

TEST(SimulatorProgramTest, RestartKeepsTheCaTheAgentTrusts) {
  gk::TempDir dir("simulator");
  const fs::path state = fs::path(dir.path()) / "state";
  const fs::path trusted = fs::path(dir.path()) / "trusted-ca.pem";
  const SimulatorRun first = runSimulator(state);
  ASSERT_TRUE(first.portFileAppeared) << first.process.err;
  ASSERT_NE(first.caPem.find("BEGIN CERTIFICATE"), std::string::npos);
  std::ofstream(trusted) << first.caPem;

  gk::ProcessResult agent;
  const SimulatorRun second = runSimulator(
      state, SIGTERM, [&](const SimulatorRun& r) { agent = agentTrusting(trusted, r.port); });
  ASSERT_TRUE(second.portFileAppeared) << second.process.err;
  EXPECT_EQ(second.caPem, first.caPem);
  EXPECT_EQ(second.process.err, "");
  // The new server certificate chains to the CA trusted after the first start.
  EXPECT_EQ(agent.exitStatus, 0) << agent.err;
  EXPECT_EQ(agent.out.rfind(kMainSection, 0), 0u) << agent.out;
}

TEST(SimulatorProgramTest, UnusableCaIsReplacedWithANewOne) {
  // Another CA's key, to pair with a CA certificate it does not belong to.
  gk::TempDir otherDir("simulator-other");
  auto other = gk::makeTestPki(otherDir.path());
  ASSERT_FALSE(other.error) << *other.error;

  struct Case {
    const char* name;
    std::function<void(const fs::path& state)> spoil;
    const char* why;  // in the message on standard error
  } cases[] = {
      {"certificate garbled",
       [](const fs::path& s) { std::ofstream(s / "ca.pem") << "not a certificate\n"; },
       "no CA certificate"},
      {"key missing", [](const fs::path& s) { fs::remove(s / "ca-key.pem"); }, "no private key"},
      {"key of another CA",
       [&](const fs::path& s) {
         fs::copy_file(other.value.caKeyFile, s / "ca-key.pem",
                       fs::copy_options::overwrite_existing);
       },
       "is not the key of"},
      {"a server certificate in place of the CA",
       [&](const fs::path& s) {
         fs::copy_file(other.value.trusted.cert, s / "ca.pem",
                       fs::copy_options::overwrite_existing);
         fs::copy_file(other.value.trusted.key, s / "ca-key.pem",
                       fs::copy_options::overwrite_existing);
       },
       "is not a CA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir dir("simulator");
    const fs::path state = fs::path(dir.path()) / "state";
    const SimulatorRun first = runSimulator(state);
    ASSERT_TRUE(first.portFileAppeared) << first.process.err;
    c.spoil(state);
    const std::string spoiled = readFile(state / "ca.pem");

    gk::ProcessResult agent;
    const SimulatorRun second = runSimulator(state, SIGTERM, [&](const SimulatorRun& r) {
      agent = agentTrusting(state / "ca.pem", r.port);
    });
    ASSERT_TRUE(second.portFileAppeared) << second.process.err;
    EXPECT_NE(second.caPem, spoiled);
    EXPECT_NE(second.caPem, first.caPem);
    EXPECT_NE(second.process.err.find("made a new CA"), std::string::npos) << second.process.err;
    EXPECT_NE(second.process.err.find(c.why), std::string::npos) << second.process.err;
    EXPECT_EQ(agent.exitStatus, 0) << agent.err;
  }
}

TEST(SimulatorProgramTest, StartFailureEndsAtOnceWithAReason) {
  // A port held by a listener of our own.
  const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(held, 1), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string heldPort = std::to_string(ntohs(addr.sin_port));

  gk::TempDir dir("simulator");
  const fs::path file = fs::path(dir.path()) / "a-file";
  std::ofstream(file) << "in the way\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path stateDir;
    int wantStatus;
    std::string wantMessage;
  } cases[] = {
      {"port in use",
       {"--port", heldPort},
       fs::path(dir.path()) / "in-use",
       1,
       "test_gatekeeper: cannot bind 127.0.0.1 port " + heldPort + ": Address already in use\n"},
      {"state directory is a file",
       {},
       file / "state",
       1,
       "test_gatekeeper: cannot make the state directory " + (file / "state").string()},
      {"port out of range",
       {"--port", "70000"},
       fs::path(dir.path()) / "range",
       2,
       "test_gatekeeper: --port wants 1 to 65535, not 70000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--state-dir", c.stateDir.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    gk::ProcessOptions options;
    options.timeout = std::chrono::seconds(30);
    const gk::ProcessResult r = gk::runProcess(TEST_GATEKEEPER, args, options);
    EXPECT_FALSE(r.timedOut) << "still running: it must end when it cannot start";
    EXPECT_EQ(r.exitStatus, c.wantStatus);
    EXPECT_EQ(r.err.rfind(c.wantMessage, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(c.stateDir / "port"));
  }
  close(held);
}

}  // namespace

}  // namespace tallowbright
