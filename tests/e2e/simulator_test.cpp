// The test gatekeeper as an administrator's simulator: on a fixed port, it
// refuses every password but its own, so that the agent's password setting can
// be tried against it before the real server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"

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
      {"", 2, "auth failed\n"},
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
      EXPECT_EQ(result.out, "<<<tallowbright_suite_run:sep(124)>>>\n2|login|auth failed\n");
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
  EXPECT_EQ(*started, "cannot bind 127.0.0.1 port " + std::to_string(first.port()));
}

}  // namespace
