// Replies that stand for far more memory than they take on the wire: lists of
// empty records and strings, each element a few bytes of text and hundreds of
// bytes of record. Whatever the server sends within the body bound, a run
// under an address-space limit ends with its step's status, the status
// section naming the bound, the bound named in the log, and a peak resident
// size below 512 MiB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/address_space.h"
#include "tests/e2e/agent_env.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

const std::string kAgent = AGENT_BINARY;
const std::string kHeader = "<<<tallowbright_suite_v2:sep(124)>>>\n";
const std::string kBound = "the records of this reply would take more than 256 MiB";
constexpr size_t kBodyCeiling = 67108864;          // the client's ceiling, after decompression
constexpr size_t kAddressSpace = size_t{1} << 30;  // the run's limit of virtual memory
constexpr long kMaxRssKb = 512 * 1024;

enum class Query { SystemCounter, ServerStatus, SystemInfo };

const RunStep& runStepOf(Query q) {
  switch (q) {
    case Query::SystemCounter:
      return kSystemCounterStep;
    case Query::ServerStatus:
      return kServerStatusStep;
    case Query::SystemInfo:
      break;
  }
  return kSystemInfoStep;
}

struct Case {
  std::string what;
  Query query;
  std::string before;   // the body up to the list
  std::string element;  // repeated, comma-separated, up to just under the ceiling
  std::string after;
  int exitStatus;
};

std::string listBody(const Case& c) {
  const size_t room = kBodyCeiling - c.before.size() - c.after.size();
  const size_t count = room / (c.element.size() + 1);
  std::string body;
  body.reserve(kBodyCeiling);
  body += c.before;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += c.element;
  }
  body += c.after;
  return body;
}

// The demo's SystemInfo reply without its opening brace: its members and the end.
std::string demoSystemInfoMembers() {
  std::string body = gk::demoScenario().systemInfo.body;
  return body.substr(body.find('{') + 1);
}

std::vector<Case> cases() {
  const std::string counters = R"({"data":{"CounterInfo":{")";
  const std::string status = R"({"Response":{"ComponentList":)";
  const std::string nested(9998, '[');
  const std::string closed(9998, ']');
  return {
      {"Conv of {}", Query::SystemCounter, counters + R"(Conv":[)", "{}", "]}}}", 3},
      {"InOut of {}", Query::SystemCounter, counters + R"(InOut":[)", "{}", "]}}}", 3},
      {"SendRec of {}", Query::SystemCounter, counters + R"(SendRec":[)", "{}", "]}}}", 3},
      {"ComponentList of {}", Query::ServerStatus, status + "[", "{}", "]}}", 4},
      {"NfyComp of {}", Query::ServerStatus, status + R"([{"NfyComp":[)", "{}", "]}]}}", 4},
      {"CompName of empty strings", Query::ServerStatus, status + R"([{"NfyComp":{"CompName":[)",
       R"("")", "]}}]}}", 4},
      // Skipped values take no record memory at all: these runs succeed.
      {"empty strings under an unknown key", Query::SystemInfo, R"({"Unknown":[)", R"("")",
       "]," + demoSystemInfoMembers(), 0},
      // The reply object and 9998 arrays: one level under the limit.
      {"nesting just under the limit", Query::SystemInfo,
       "{\"Nested\":" + nested + closed + "," + demoSystemInfoMembers(), "", "", 0},
  };
}

class MemoryBoundTest : public TestPkiSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_);
    config_.remove();
  }

  struct Run {
    gk::ProcessResult process;
    long rssKb = -1;  // peak resident size, as time(1) reports it
    std::vector<std::string> log;
  };

  // Runs the agent under an address-space limit against the demo server
  // with `body` as the reply to `query`.
  Run run(Query query, const std::string& body, bool gzip, size_t addressSpace,
          const std::vector<std::string>& extra = {}) {
    Run result;
    EXPECT_TRUE(logFile_.write(""));
    gk::Scenario s = gk::demoScenario();
    gk::Reply& reply = query == Query::SystemCounter  ? s.systemCounter
                       : query == Query::ServerStatus ? s.serverStatus
                                                      : s.systemInfo;
    reply.body = body;
    reply.gzip = gzip;
    gk::GatekeeperOptions o;
    o.pki = pki_;
    gk::Gatekeeper server(std::move(s), o);
    EXPECT_EQ(server.start(), std::nullopt);

    const std::string rssFile = workDir_.path() + "/rss";
    gk::ProcessOptions env = agentEnvironment(pki_->caFile, workDir_.path());
    env.timeout = std::chrono::seconds(120);
    // The limit holds for the agent; time(1) reports its peak resident size.
    std::vector<std::string> args = {"--as=" + std::to_string(addressSpace),
                                     "--",
                                     "/usr/bin/time",
                                     "-f",
                                     "%M",
                                     "-o",
                                     rssFile,
                                     kAgent,
                                     "-l",
                                     "-url",
                                     "localhost",
                                     "-port",
                                     std::to_string(server.port()),
                                     "-p",
                                     "pw-memory"};
    args.insert(args.end(), extra.begin(), extra.end());
    result.process = gk::runProcess("/usr/bin/prlimit", args, env);
    server.stop();
    // time(1) puts a line on a failing status first; the figure is last.
    std::ifstream rssIn(rssFile);
    for (std::string line; std::getline(rssIn, line);) {
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        result.rssKb = std::stol(line);
      }
    }
    result.log = splitLines(logFile_.read());
    return result;
  }

  void check(const Case& c, const std::string& body, bool gzip) {
    SCOPED_TRACE(c.what + (gzip ? ", gzip" : ""));
    ASSERT_LE(body.size(), kBodyCeiling);
    Run run = this->run(c.query, body, gzip, kAddressSpace);
    const gk::ProcessResult& r = run.process;
    ASSERT_TRUE(r.started) << r.err;

    EXPECT_EQ(r.exitStatus, c.exitStatus);
    if (c.exitStatus == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(kHeader, 0), 0u) << r.out.substr(0, 200);
    } else {
      expectRunStatus(r, runStepOf(c.query), kBound);
    }
    EXPECT_GT(run.rssKb, 0);
    EXPECT_LT(run.rssKb, kMaxRssKb) << "peak resident size in KiB";

    const std::vector<std::string>& log = run.log;
    ASSERT_GE(log.size(), 3u);
    bool named = false;
    for (size_t i = log.size() - 3; i < log.size(); ++i) {
      named = named || log[i].find(kBound) != std::string::npos;
    }
    EXPECT_EQ(named, c.exitStatus != 0) << "last log line: " << log.back().substr(0, 300);
    // A raw value in the log is cut: no line comes near the size of the body.
    for (const std::string& line : log) EXPECT_LT(line.size(), 8192u) << line.substr(0, 100);
  }

  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
  gk::TempDir workDir_{"memory-bound"};  // MK_CONFDIR without a secret file; time's report
};

TEST_F(MemoryBoundTest, EveryLargeListEndsWithinTheBounds) {
  if (!kAddressSpaceLimitsApply) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  for (const Case& c : cases()) {
    std::string body = c.element.empty() ? c.before : listBody(c);
    check(c, body, false);
    check(c, body, true);
  }
}

}  // namespace

namespace {

// Memory that runs out while the reply arrives (its room is made inside
// libcurl's callback) ends the run like any other failed step, not in an abort.
TEST_F(MemoryBoundTest, MemoryRunningOutDuringTheTransferEndsWithTheStepsStatus) {
  if (!kAddressSpaceLimitsApply) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  // A body as large as the whole address space: its room cannot be had, while
  // the login, which needs far less, still fits.
  const size_t limit = size_t{64} << 20;
  const std::string body = std::string(limit - 2, ' ') + "{}";
  Run run = this->run(Query::SystemCounter, body, false, limit);
  ASSERT_TRUE(run.process.started) << run.process.err;
  EXPECT_EQ(run.process.exitStatus, 3);
  expectRunStatus(run.process, kSystemCounterStep, "out of memory");
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back(), "out of memory in the SystemCounter query");
}

// The CA as the run may be given it: the environment's file, -cafile, or a
// hashed -cadir, which OpenSSL reads inside the handshake.
enum class Trust { EnvironmentFile, CaFileOption, CaDirOption };

// Under every address-space limit, from one where option parsing runs out to
// one where the run completes, the run ends with a status, and one where
// memory ran out says so: never an abort, never another cause, whichever way
// the CA is given. The steps are small: each set-up (the CA file, the CA
// directory's lookup, the random number generator) runs out in a window of
// its own.
TEST_F(MemoryBoundTest, EveryLimitEndsWithAStatusAndNoFalseCause) {
  if (!kAddressSpaceLimitsApply) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  const std::string body = gk::demoScenario().systemCounter.body;
  const char* falseCauses[] = {"exceeds",
                               "error setting certificate",
                               "unable to get local issuer certificate",
                               "Insufficient randomness",
                               "random number generator",
                               "terminate called",
                               "bad_alloc",
                               "unexpected end of JSON input"};
  const std::string caDir = workDir_.path() + "/cadir";
  std::filesystem::create_directories(caDir);
  std::filesystem::copy_file(pki_->caFile, caDir + "/ca.pem");
  ASSERT_EQ(std::system(("openssl rehash " + caDir).c_str()), 0);
  for (Trust trust : {Trust::EnvironmentFile, Trust::CaFileOption, Trust::CaDirOption}) {
    SCOPED_TRACE("trust " + std::to_string(static_cast<int>(trust)));
    const std::vector<std::string> extra =
        trust == Trust::CaFileOption  ? std::vector<std::string>{"-cafile", pki_->caFile}
        : trust == Trust::CaDirOption ? std::vector<std::string>{"-cadir", caDir}
                                      : std::vector<std::string>{};
    bool completed = false;
    int outOfMemory = 0;
    for (size_t tenths = 215; tenths <= 400 && !completed; tenths += 1) {
      const size_t limit = tenths * (size_t{1} << 20) / 10;
      SCOPED_TRACE("address space " + std::to_string(limit));
      Run run = this->run(Query::SystemCounter, body, false, limit, extra);
      const gk::ProcessResult& r = run.process;
      ASSERT_TRUE(r.started) << r.err;
      // Below what the program needs to be loaded at all, the loader or a
      // library's own initialisation fails it before the program begins. The
      // loader then ends with 127, which the program never does, and at some
      // limits says no more than "out of memory".
      if (r.err.find("error while loading shared libraries") != std::string::npos ||
          r.err.find("Error in GnuTLS initialization") != std::string::npos ||
          (r.exitStatus == 127 && r.err.find("tallowbright_suite_agent") == std::string::npos)) {
        continue;
      }
      EXPECT_EQ(r.termSignal, 0) << r.err;
      EXPECT_GE(r.exitStatus, 0);
      EXPECT_LE(r.exitStatus, 5) << r.err;
      std::string text = r.err;
      for (const std::string& line : run.log) text += line + "\n";
      for (const char* cause : falseCauses) {
        EXPECT_EQ(text.find(cause), std::string::npos) << text.substr(0, 2000);
      }
      if (r.exitStatus == 0) {
        completed = true;
        continue;
      }
      ++outOfMemory;
      EXPECT_NE(r.err.find("out of memory in the "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("error while loading"), std::string::npos) << r.err;
      if (!run.log.empty() && run.log.back().rfind("====", 0) != 0) {
        EXPECT_EQ(run.log.back().rfind("out of memory in the ", 0), 0u) << run.log.back();
      }
    }
    EXPECT_TRUE(completed) << "no limit up to 40 MB let the run complete";
    EXPECT_GT(outOfMemory, 0) << "no limit was small enough to matter";
  }
}

// The CA directory is read inside the TLS handshake, where OpenSSL takes a
// failed lookup for a missing issuer. A file under the CA's hash name that
// the lookup's budget allows but the address space does not must end the
// run as out of memory, not as an untrusted certificate.
TEST_F(MemoryBoundTest, MemoryRunningOutInTheCaDirectoryLookupSaysSo) {
  if (!kAddressSpaceLimitsApply) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  const std::string caDir = workDir_.path() + "/junk-cadir";
  std::filesystem::create_directories(caDir);
  std::filesystem::copy_file(pki_->caFile, caDir + "/ca.pem");
  ASSERT_EQ(std::system(("openssl rehash " + caDir).c_str()), 0);
  // The CA moves to suffix .1; .0 becomes 15 MiB of zeros, within the budget.
  std::string hashed;
  for (const auto& entry : std::filesystem::directory_iterator(caDir)) {
    if (entry.path().extension() == ".0") hashed = entry.path().string();
  }
  ASSERT_FALSE(hashed.empty());
  const std::string stem = hashed.substr(0, hashed.size() - 1);
  std::filesystem::remove(hashed);
  std::filesystem::copy_file(pki_->caFile, stem + "1");
  std::ofstream(stem + "0").close();
  std::filesystem::resize_file(stem + "0", 15 << 20);

  const std::string body = gk::demoScenario().systemCounter.body;
  Run run = this->run(Query::SystemCounter, body, false, size_t{32} << 20, {"-cadir", caDir});
  ASSERT_TRUE(run.process.started) << run.process.err;
  EXPECT_EQ(run.process.exitStatus, 2) << run.process.err;
  expectRunStatus(run.process, kLoginStep, "out of memory");
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back(), "out of memory in the login");
}

}  // namespace

}  // namespace tallowbright
