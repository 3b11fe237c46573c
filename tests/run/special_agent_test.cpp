// A run as Checkmk's special agent, in process: settings from the command line
// only, the password from a descriptor, nothing of the monitored host's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/run/run.h"
#include "tests/run_capture.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

// A configuration directory holding an unusable configuration file, a
// gatekeeper file and a log path of the test's own; the login records what
// it is handed and the session ends there.
class SpecialAgentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "special_agent_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "tallowbright_suite.cfg") << "timeout = 30\nprot = 1\n";
    std::ofstream(dir_ / "gatekeeper.cfg") << R"({"GATEKEEPER":{"Port":"8080"}})";
    context_.logFile = (dir_ / "agent.log").string();
    context_.settings.defaultConfigPath = (dir_ / "gatekeeper.cfg").string();
    const std::string confdir = dir_.string();
    context_.settings.env = [confdir](const std::string& name) -> std::optional<std::string> {
      if (name == "MK_CONFDIR") return confdir;
      return std::nullopt;
    };
    context_.operations.login = [this](API& api, const HttpOptions& http) -> Error {
      logins_.push_back({api, http});
      return "auth failed";
    };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The password written to a pipe whose read end the run gets.
  RunOutput runWithPassword(std::vector<std::string> args, const std::string& password) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], password.data(), password.size()),
              static_cast<ssize_t>(password.size()));
    close(fds[1]);
    args.insert(args.end(), {"-password-fd", std::to_string(fds[0])});
    RunOutput r = runCaptured(args, context_);
    close(fds[0]);
    return r;
  }

  struct Login {
    API api;
    HttpOptions http;
  };
  fs::path dir_;
  RunContext context_;
  std::vector<Login> logins_;
  SavedLogGlobals savedLog_;
};

TEST_F(SpecialAgentRunTest, CommandLineAloneReachesTheLogin) {
  RunOutput r =
      runWithPassword({"-special-agent", "-url", "gk.example.net", "-u", "monitor", "-cafile",
                       "/site/ca.pem", "-cadir", "/site/certs", "-timeout", "7"},
                      "demo-password\n");
  EXPECT_EQ(r.status, 2);  // the login this test refuses, not the unusable file
  ASSERT_EQ(logins_.size(), 1u);
  const Login& l = logins_[0];
  EXPECT_EQ(l.api.URL, "gk.example.net");
  EXPECT_EQ(l.api.Port, 3216);  // not the gatekeeper file's 8080
  EXPECT_EQ(l.api.Username, "monitor");
  EXPECT_EQ(l.api.Password, "ZGVtby1wYXNzd29yZA==");
  EXPECT_EQ(l.http.caFile, "/site/ca.pem");
  EXPECT_EQ(l.http.caDir, "/site/certs");
  EXPECT_EQ(l.http.deadlineSeconds, 7);
  EXPECT_FALSE(fs::exists(context_.logFile));  // no log asked for: the default path untouched
}

TEST_F(SpecialAgentRunTest, ProxyOption) {
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},  // the environment's
      {{"-proxy", "none"}, ""},
      {{"-proxy", "http://proxy.example:3128"}, "http://proxy.example:3128"},
  };
  for (const auto& [args, proxy] : cases) {
    logins_.clear();
    std::vector<std::string> all = {"-special-agent"};
    all.insert(all.end(), args.begin(), args.end());
    runWithPassword(all, "pw");
    ASSERT_EQ(logins_.size(), 1u);
    EXPECT_EQ(logins_[0].http.proxy, proxy);
  }
}

TEST_F(SpecialAgentRunTest, LogGoesOnlyToTheFileNamed) {
  const fs::path own = dir_ / "own.log";
  RunOutput r = runWithPassword({"-special-agent", "-logfile", own.string()}, "pw");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(fs::exists(context_.logFile));
  std::ifstream in(own);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("auth failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("cHc="), std::string::npos);  // never the password's base64
}

TEST_F(SpecialAgentRunTest, CommandLineDeadlineWinsOverTheFile) {
  fs::remove(dir_ / "tallowbright_suite.cfg");
  std::ofstream(dir_ / "tallowbright_suite.cfg") << "timeout = 30\n";
  for (const auto& [args, seconds] : std::vector<std::pair<std::vector<std::string>, int64_t>>{
           {{"-p", "cHc="}, 30}, {{"-p", "cHc=", "-timeout", "9"}, 9}}) {
    logins_.clear();
    runCaptured(args, context_);
    ASSERT_EQ(logins_.size(), 1u);
    EXPECT_EQ(logins_[0].http.deadlineSeconds, seconds);
  }
}

TEST_F(SpecialAgentRunTest, UnreadablePasswordEndsBeforeAnyRequest) {
  RunOutput r = runWithPassword({"-special-agent"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(logins_.empty());
  EXPECT_EQ(r.out.find("<<<tallowbright_suite_v2"), std::string::npos);
  EXPECT_NE(r.err.find("cannot read the password: descriptor "), std::string::npos) << r.err;
}

}  // namespace

}  // namespace tallowbright
