// A failed run reaches Checkmk wherever the package puts the program: run by
// a model of the Checkmk agent for Linux (checkmk_agent_model.sh), which keeps
// a cached plug-in's output only when it exits 0, with the program installed
// by dpkg into a throwaway root. Each agent call runs in a private mount
// namespace that shows the root's two directories at their real paths and a
// tmpfs at /var/log, inside the test process's private fixed paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/debian_package.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

const std::string kModel = std::string(TEST_DATA_DIR) + "/../e2e/checkmk_agent_model.sh";
const std::string kPassword = "demo-password";
const std::string kRunHeader = "<<<tallowbright_suite_run:sep(124)";
const std::string kMainHeader = "<<<tallowbright_suite_v2:sep(124)";
const char* kLinkInPlace = "/usr/lib/check_mk_agent/plugins/60/tallowbright_suite_agent";

// Shows the root's program and plugin directories at their real paths, puts a
// tmpfs over /var/log for the program's log, then runs the command. The test
// process's own private directories stand there already; binding over them in
// a namespace of the call's own keeps one call's view from the next.
const char* kNamespaceSetup = R"(set -e
root=$1
shift
for dir in check_mk_agent tallowbright-suite-agent; do
  mkdir -p "/usr/lib/$dir"
  mount --bind "$root/usr/lib/$dir" "/usr/lib/$dir"
done
mount -t tmpfs tmpfs /var/log
exec "$@"
)";

// A loopback port that is bound but not listening: connections are refused.
struct RefusedPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  RefusedPort() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ~RefusedPort() { close(fd); }
};

class CachedPluginTest : public debpkg::BuiltPackageSuite {
 protected:
  void SetUp() override {
    ASSERT_FALSE(deb_.empty()) << buildLog_;
    auto installed = root_.dpkg({"-i", deb_.string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    std::ofstream(fs::path(confDir_.path()) / "tallowbright_suite.secret") << kPassword << "\n";
  }

  // The configuration file: the gatekeeper's address and port.
  void pointAt(int port) const {
    std::ofstream(fs::path(confDir_.path()) / "tallowbright_suite.cfg")
        << "url = localhost\nport = " << port << "\n";
  }

  // `command` inside the namespace, with the agent's environment when
  // `asAgent`, else as a run by hand.
  gk::ProcessResult inNamespace(const std::vector<std::string>& command, bool asAgent) const {
    std::vector<std::string> args = {"--mount", "--propagation", "private", "/bin/sh",
                                     "-c",      kNamespaceSetup, "setup",   root_.path().string()};
    args.insert(args.end(), command.begin(), command.end());
    gk::ProcessOptions o;
    o.setEnv = {{"MK_CONFDIR", confDir_.path()}, {"MK_VARDIR", varDir_.path()}};
    if (!ca_.empty()) o.setEnv.emplace_back("SSL_CERT_FILE", ca_);
    if (asAgent) o.setEnv.emplace_back("MK_LIBDIR", "/usr/lib/check_mk_agent");
    o.unsetEnv = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "SSL_CERT_DIR"};
    if (!asAgent) o.unsetEnv.push_back("MK_LIBDIR");
    return gk::runProcess("/usr/bin/unshare", args, o);
  }

  // One call of the agent: what it sends to Checkmk.
  std::string agentCall() const {
    gk::ProcessResult r = inNamespace({"/bin/sh", kModel}, true);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
  }

  void moveLink(const std::string& to) const {
    const fs::path plugins = root_.path() / debpkg::kPlugins;
    fs::create_directories((plugins / to).parent_path());
    fs::rename(plugins / "60" / debpkg::kName, plugins / to);
  }

  debpkg::DpkgRoot root_;
  gk::TempDir confDir_{"agent-confdir"};
  gk::TempDir varDir_{"agent-vardir"};
  std::string ca_;
};

// What a failed login through a refused port leaves in the agent's output:
// the run-status section with the real status, the step and the cause.
void expectFailedLogin(const std::string& out, const std::string& header, int port) {
  const std::string line = "\n2|login|Post \"https://localhost:" + std::to_string(port) +
                           "/login\": Failed to connect to localhost port " + std::to_string(port);
  EXPECT_TRUE(out.starts_with(header)) << out;
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("Couldn't connect to server\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(kMainHeader), std::string::npos) << out;
}

// Where the package puts it: the agent starts the program in the background
// and serves its last kept output. A failed run is kept like a good one, and
// the next good run replaces it.
TEST_F(CachedPluginTest, FailedRunReachesTheAgentsOutputThroughTheCache) {
  RefusedPort refused;
  const int gone = refused.port;
  pointAt(gone);

  EXPECT_EQ(agentCall(), "") << "nothing cached before the first run";
  const std::string failed = agentCall();
  expectFailedLogin(failed, kRunHeader + ":cached(", gone);
  EXPECT_NE(failed.find(",60)>>>\n"), std::string::npos) << failed;

  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_EQ(server.start(), std::nullopt);
  ca_ = server.caFile();
  pointAt(server.port());
  expectFailedLogin(agentCall(), kRunHeader + ":cached(", gone);  // the last kept output
  const std::string good = agentCall();
  EXPECT_TRUE(good.starts_with(kMainHeader + ":cached(")) << good;
  EXPECT_NE(good.find("\nCOMPONENT|STARTER|(Ready) |0\n"), std::string::npos) << good;
  EXPECT_EQ(good.find(kRunHeader), std::string::npos) << good;
}

// Moved to plugins/ the program runs on every call, its output straight into
// the agent's.
TEST_F(CachedPluginTest, FailedRunReachesTheAgentsOutputWhenRunSynchronously) {
  moveLink(debpkg::kName);
  RefusedPort refused;
  const int gone = refused.port;
  pointAt(gone);
  expectFailedLogin(agentCall(), kRunHeader + ">>>\n", gone);

  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_EQ(server.start(), std::nullopt);
  ca_ = server.caFile();
  pointAt(server.port());
  const std::string good = agentCall();
  EXPECT_TRUE(good.starts_with(kMainHeader + ">>>\n")) << good;
  EXPECT_EQ(good.find(kRunHeader), std::string::npos) << good;
}

// The same program at the same place, run by hand: the failed step's status.
TEST_F(CachedPluginTest, RunByHandEndsWithTheStepsStatus) {
  RefusedPort refused;
  const int gone = refused.port;
  pointAt(gone);
  gk::ProcessResult r = inNamespace({kLinkInPlace}, false);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  expectFailedLogin(r.out, kRunHeader + ">>>\n", gone);
  EXPECT_TRUE(r.err.starts_with("tallowbright_suite_agent: login failed: ")) << r.err;

  r = inNamespace({kLinkInPlace}, true);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  expectFailedLogin(r.out, kRunHeader + ">>>\n", gone);
}

// The model is as strict as the agent: a plug-in that exits non-zero loses
// its new output and the output kept from its last good run.
TEST_F(CachedPluginTest, ModelDropsTheOutputOfAPlugInThatFails) {
  const fs::path script = root_.path() / debpkg::kPlugins / "60" / "model_probe";
  const fs::path flag = fs::path(varDir_.path()) / "fail";
  std::ofstream(script) << "#!/bin/sh\necho '<<<probe>>>'\necho kept\n[ ! -e " << flag.string()
                        << " ]\n";
  fs::permissions(script, fs::perms::owner_all);

  agentCall();
  EXPECT_NE(agentCall().find("<<<probe:cached("), std::string::npos);
  std::ofstream(flag).flush();
  const std::string servedBeforeFailing = agentCall();
  EXPECT_NE(servedBeforeFailing.find("\nkept\n"), std::string::npos) << servedBeforeFailing;
  EXPECT_EQ(agentCall().find("probe"), std::string::npos) << "the failed run's output was kept";
}

}  // namespace

}  // namespace tallowbright
