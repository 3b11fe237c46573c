// The whole run's deadline against real connections, with the deadline lowered
// in process: whichever step is still waiting when it passes ends the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "agent/run/run.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/silent_listener.h"
#include "tests/run_capture.h"
#include "tests/scoped_env.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The run's deadline, lowered so that a hang costs two seconds; every check then allows one more
// second for the run to notice the deadline and write its output.
constexpr std::chrono::seconds kDeadline{2};

// The run's status and captured streams, plus the log's lines and the time the run took. Checks
// can then see both what was written and that the cut came in time.
struct Ended : RunOutput {
  std::vector<std::string> log;
  Clock::duration elapsed{};
};

class RunDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "run_deadline_test.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern names the new directory only after a
    // non-null return.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs against 127.0.0.1 / localhost at `port`, the section into a file.
  Ended run(int port, const std::string& caFile) {
    RunContext context;
    context.logFile = (dir_ / "agent.log").string();
    // Drops any log from an earlier run in the same test, so the lines read back afterwards are
    // this run's alone.
    fs::remove(context.logFile);
    context.settings.defaultConfigPath = (dir_ / "gatekeeper.cfg").string();
    const std::string confdir = dir_.string();
    // MK_CONFDIR points at the test's own directory, where no configuration file is written. Every
    // other variable reads as unset.
    context.settings.env = [confdir](const std::string& name) -> std::optional<std::string> {
      if (name == "MK_CONFDIR") return confdir;
      return std::nullopt;
    };
    context.http.caFile = caFile;
    context.deadline = kDeadline;
    Ended e;
    const Clock::time_point start = Clock::now();
    // Assigns through the base, so only the RunOutput part is filled here; log and elapsed are set
    // after the run returns.
    static_cast<RunOutput&>(e) = runCaptured(
        {"-l", "-url", "localhost", "-port", std::to_string(port), "-p", "pw"}, context);
    e.elapsed = Clock::now() - start;
    std::ifstream in(context.logFile);
    for (std::string line; std::getline(in, line);) e.log.push_back(line);
    return e;
  }

  CleanHttpEnv env_;
  fs::path dir_;
  SavedLogGlobals savedLog_;  // the run points the log at its own file
};

// The status section and the failure line name the step and the deadline.
void expectCutByTheDeadline(const Ended& e, int status, const std::string& step) {
  EXPECT_EQ(e.status, status);
  // The header line, then the status and the step's name as the first two bar-separated fields;
  // the cause follows the second bar.
  const std::string head =
      "<<<tallowbright_suite_run:sep(124)>>>\n" + std::to_string(status) + "|" + step + "|";
  EXPECT_TRUE(e.out.starts_with(head)) << e.out;
  // The search starts after the head, so the word has to be in the cause field, not in the header
  // or the step's name.
  EXPECT_NE(e.out.find("deadline", head.size()), std::string::npos) << e.out;
  // The first newline after the head is the last byte, so the whole section is one line of fields.
  EXPECT_EQ(e.out.find('\n', head.size()), e.out.size() - 1) << e.out;
  EXPECT_TRUE(e.err.starts_with("tallowbright_suite_agent: ")) << e.err;
  EXPECT_NE(e.err.find("deadline"), std::string::npos) << e.err;
  EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << e.err;
  // Ending within kDeadline plus one second shows that the run's deadline cut the wait, not some
  // longer limit.
  EXPECT_LT(e.elapsed, kDeadline + std::chrono::seconds(1));
  ASSERT_FALSE(e.log.empty());
  EXPECT_NE(e.log.back().find("deadline"), std::string::npos) << e.log.back();
}

TEST_F(RunDeadlineTest, LoginToAServerThatNeverAnswersIsCut) {
  gk::SilentListener silent;
  // start gives nullopt on success and an error otherwise.
  ASSERT_EQ(silent.start(), std::nullopt);
  expectCutByTheDeadline(run(silent.port(), ""), 2, "login");
}

TEST_F(RunDeadlineTest, EachStepThatHangsIsCutWithItsStatus) {
  struct Case {
    const char* step;
    // Pointer to the Scenario member that holds this step's reply, so one loop can make each step
    // hang in turn.
    gk::Reply gk::Scenario::*reply;
    int status;
  };
  const Case cases[] = {
      {"login", &gk::Scenario::login, 2},
      {"system_counter", &gk::Scenario::systemCounter, 3},
      {"server_status", &gk::Scenario::serverStatus, 4},
      {"system_info", &gk::Scenario::systemInfo, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // A fresh demo scenario for each case, so only the one step under test hangs.
    gk::Scenario scenario = gk::demoScenario();
    (scenario.*c.reply).hang = true;
    gk::Gatekeeper server(scenario);
    ASSERT_EQ(server.start(), std::nullopt);
    expectCutByTheDeadline(run(server.port(), server.caFile()), c.status, c.step);
  }
}

// The section is out before the logout: a logout cut off changes nothing.
TEST_F(RunDeadlineTest, LogoutThatHangsStillEndsWithZeroAfterTheSection) {
  gk::Scenario scenario = gk::demoScenario();
  scenario.logout.hang = true;
  gk::Gatekeeper server(scenario);
  ASSERT_EQ(server.start(), std::nullopt);
  Ended e = run(server.port(), server.caFile());
  // The section is written before the logout starts, so the logout's hang no longer counts as a
  // failure. The run still ends within kDeadline plus one second.
  EXPECT_EQ(e.status, 0);
  EXPECT_TRUE(e.out.starts_with("<<<tallowbright_suite_v2:sep(124)>>>\n")) << e.out;
  EXPECT_EQ(e.err, "");
  EXPECT_LT(e.elapsed, kDeadline + std::chrono::seconds(1));
}

}  // namespace

}  // namespace tallowbright
