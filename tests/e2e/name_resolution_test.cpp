// Name resolution against a name server that never answers, in a private
// network (tests/private_network.h): the run's deadline holds while the name
// is being resolved, whatever patience the system resolver is configured with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent/platform/log.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kAgent = AGENT_BINARY;
const std::string kResolver = UNANSWERED_RESOLVER;

class NameResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "name_resolution.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    confDir_ = pattern;
    ASSERT_TRUE(logFile_.write(""));
  }
  void TearDown() override { fs::remove_all(confDir_); }

  // Runs the agent on `host` with the configuration file's `timeout`.
  gk::ProcessResult run(const std::string& host, int timeoutSeconds) {
    std::ofstream(confDir_ / "tallowbright_suite.cfg")
        << "timeout = " << timeoutSeconds << "\nlog = on\n";
    gk::ProcessOptions o;
    o.setEnv = {{"MK_CONFDIR", confDir_.string()}};
    o.unsetEnv = {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"};
    o.timeout = milliseconds(120000);
    return gk::runProcess(kResolver, {kAgent, "-url", host, "-port", "3216", "-p", "pw"}, o);
  }

  fs::path confDir_;
  gk::SavedFile logFile_{kLogFilePath};
};

TEST_F(NameResolutionTest, RunDeadlineHoldsWhileTheNameServerIsSilent) {
  gk::ProcessResult r = run("gatekeeper.example", 5);
  ASSERT_TRUE(r.started) << r.err;
  ASSERT_NE(r.exitStatus, 125) << r.err;  // the private network could not be made
  EXPECT_EQ(r.exitStatus, 2);
  expectRunStatus(r, kLoginStep, "run deadline of 5 s exceeded");
  // The resolver alone would wait 3 x 30 s; the run ends by its deadline + 1 s.
  EXPECT_GE(r.elapsed, milliseconds(5000));
  EXPECT_LT(r.elapsed, milliseconds(6000));
  std::vector<std::string> lines = splitLines(logFile_.read());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Post \"https://gatekeeper.example:3216/login\": run deadline of 5 s exceeded");
}

}  // namespace

}  // namespace tallowbright
