// The software section through the real binary against the test gatekeeper:
// a good run prints it after the main section, which stays as it was, with
// what the server reported about itself; the licence key and the machine's
// serials reach no output and no log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/agent_env.h"
#include "tests/e2e/demo_section.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

const std::string kAgent = AGENT_BINARY;
const std::string kPassword = "pw-inventory-e2e";
// The demo system information's secrets.
const std::string kLicenceKey = "DEMO-4F2A-9C1B-77E0-5D31";
const std::string kMachineSecrets[] = {"KS-2093-5521", "HW-9F3C21", "VMW-5623-1182", "7c1e9a03"};

// Replaces the one occurrence of `from` in `body`.
void replaceOnce(std::string& body, const std::string& from, const std::string& to) {
  const size_t at = body.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  ASSERT_EQ(body.find(from, at + 1), std::string::npos) << from;
  body.replace(at, from.size(), to);
}

class InventoryTest : public TestPkiSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_);
    ASSERT_TRUE(logFile_.write(""));
    config_.remove();
  }

  // The demo server, its system information changed by `tweak`.
  void startServer(const std::function<void(std::string&)>& tweak) {
    gk::Scenario s = gk::demoScenario(expiry_);
    tweak(s.systemInfo.body);
    gk::GatekeeperOptions options;
    options.pki = pki_;
    server_ = std::make_unique<gk::Gatekeeper>(std::move(s), options);
    ASSERT_EQ(server_->start(), std::nullopt);
  }

  gk::ProcessResult runAgent(const std::vector<std::string>& extra) {
    gk::ProcessOptions options = agentEnvironment(pki_->caFile, confDir_.path());
    std::vector<std::string> args{"-url", "localhost", "-port", std::to_string(server_->port()),
                                  "-u",   "admin",     "-p",    kPassword};
    args.insert(args.end(), extra.begin(), extra.end());
    gk::ProcessResult r = gk::runProcess(kAgent, args, options);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    return r;
  }

  // The licence key nowhere, the machine's serials not on standard output.
  void expectNoSecret(const gk::ProcessResult& r) {
    const std::string log = logFile_.read();
    EXPECT_EQ(r.out.find(kLicenceKey), std::string::npos);
    EXPECT_EQ(r.err.find(kLicenceKey), std::string::npos);
    EXPECT_EQ(log.find(kLicenceKey), std::string::npos) << log;
    for (const std::string& secret : kMachineSecrets) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    }
  }

  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
  gk::TempDir confDir_{"inventory-confdir"};
  std::string expiry_ = gk::utcDatePlusDays(45);
  std::unique_ptr<gk::Gatekeeper> server_;
};

// The server's program version and an odd host name as the reply carries
// them; the licence key sits in the same reply.
TEST_F(InventoryTest, GoodRunPrintsTheServersSoftwareAfterTheUnchangedMainSection) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool bodiesLogged;
  };
  const Case cases[] = {
      {"log on", {"-l"}, false},
      {"log on, reply bodies logged", {"-l", "-debug"}, true},
      {"special agent", {"-special-agent"}, false},
  };
  std::string software = demoSoftwareSection(expiry_);
  replaceOnce(software, "program_version|8.2.1041\n", "program_version|8.3.2207-e2e\n");
  replaceOnce(software, "hostname|msgsrv01\n", "hostname|msg srv01|\xC3\xBC\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(logFile_.write(""));
    startServer([](std::string& body) {
      replaceOnce(body, R"("ProgramVersion":"8.2.1041")", R"("ProgramVersion":"8.3.2207-e2e")");
      replaceOnce(body, R"("Hostname":"msgsrv01")", R"("Hostname":"msg\nsrv01|\u00fc")");
    });
    const int64_t before = daysUntil(expiry_);
    gk::ProcessResult r = runAgent(c.args);
    const int64_t after = daysUntil(expiry_);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The run may straddle a day boundary of the licence count.
    if (r.out != demoSection(after) + software) {
      EXPECT_EQ(r.out, demoSection(before) + software);
    }
    expectNoSecret(r);
    if (c.bodiesLogged) {
      // The reply was logged, its key blanked.
      const std::string log = logFile_.read();
      EXPECT_NE(log.find("8.3.2207-e2e"), std::string::npos) << log;
      EXPECT_NE(log.find(R"("LicenseKey":"")"), std::string::npos) << log;
    }
  }
}

// A reply that fails to decode after the versions were read ends the run
// with the status section alone: nothing of the half-read reply is printed.
TEST_F(InventoryTest, FailedSystemInformationPrintsNoSoftwareSection) {
  startServer(
      [](std::string& body) { replaceOnce(body, R"("Failover":false)", R"("Failover":"no")"); });
  gk::ProcessResult r = runAgent({"-l", "-debug"});
  EXPECT_EQ(r.exitStatus, kSystemInfoStep.status);
  expectRunStatus(r, kSystemInfoStep, "");
  EXPECT_EQ(r.out.find("8.2.1041"), std::string::npos) << r.out;
  expectNoSecret(r);
}

}  // namespace

}  // namespace tallowbright
