#include "agent/settings/options.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include "agent/platform/log.h"
#include "agent/run/run.h"
#include "tests/run_capture.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

const char* const kUsage =
    "Usage of ./tallowbright_suite_agent:\n"
    "  -cadir string\n"
    "    \tdirectory of trusted CA certificates (hashed names), in place of the system store.\n"
    "  -cafile string\n"
    "    \tfile of trusted CA certificates (PEM), in place of the system store.\n"
    "  -cfg string\n"
    "    \tAuthgatekeeper config path (Default: /opt/Tallowbright/kelto/cfg/gatekeeper.cfg).\n"
    "  -debug\n"
    "    \tmore log output\n"
    "  -l\tEnable logging\n"
    "  -logfile string\n"
    "    \twrite the diagnostic log to this file (switches the log on).\n"
    "  -p string\n"
    "    \tpassword to use for the authgatekeeper. (base64)\n"
    "  -password-fd int\n"
    "    \tread the password in plain text from this descriptor (0: standard input).\n"
    "  -port int\n"
    "    \tauthgatekeeper port to connect to (Default: 3216).\n"
    "  -proxy string\n"
    "    \tproxy URL for the connection, or none for a direct one (Default: $HTTPS_PROXY).\n"
    "  -special-agent\n"
    "    \trun as Checkmk's special agent: settings from the command line only.\n"
    "  -timeout int\n"
    "    \tthe whole run's deadline in seconds, 5 to 3600 (Default: 50).\n"
    "  -u string\n"
    "    \tusername to use for the authgatekeeper.\n"
    "  -url string\n"
    "    \tIP-Address (v4/v6) to connect to (Default: localhost).\n";

TEST(OptionsTest, UsageTextIsExact) {
  EXPECT_EQ(optionsUsage("./tallowbright_suite_agent"), kUsage);
}

TEST(OptionsTest, EachOptionFillsItsOwnField) {
  API api;
  FlagParse r =
      parseFlags(defineOptions(api), {"-u", "user", "-p", "c2VjcmV0", "-url", "[::1]", "-port",
                                      "4443", "-cfg", "/tmp/gk.cfg", "-l", "-debug"});
  ASSERT_EQ(r.outcome, FlagOutcome::Accepted) << r.message;
  EXPECT_EQ(api.Username, "user");
  EXPECT_EQ(api.Password, "c2VjcmV0");
  EXPECT_EQ(api.URL, "[::1]");
  EXPECT_EQ(api.Port, 4443);
  EXPECT_EQ(api.CfgPath, "/tmp/gk.cfg");
  EXPECT_TRUE(api.Logging);
  EXPECT_TRUE(api.Debug);
  EXPECT_EQ(api.sessiontoken, "");
}

TEST(OptionsTest, EachSpecialAgentOptionFillsItsOwnField) {
  API api;
  FlagParse r =
      parseFlags(defineOptions(api),
                 {"--special-agent", "--cafile", "/ca.pem", "--cadir=/certs", "-proxy", "none",
                  "-timeout", "120", "-logfile", "/tmp/a.log", "-password-fd", "0"});
  ASSERT_EQ(r.outcome, FlagOutcome::Accepted) << r.message;
  EXPECT_TRUE(api.SpecialAgent);
  EXPECT_EQ(api.CaFile, "/ca.pem");
  EXPECT_EQ(api.CaDir, "/certs");
  EXPECT_EQ(api.Proxy, "none");
  EXPECT_EQ(api.Timeout, 120);
  EXPECT_EQ(api.LogFile, "/tmp/a.log");
  EXPECT_EQ(api.PasswordFd, 0);
  EXPECT_EQ(api.Password, "");
}

TEST(OptionsTest, SpecialAgentOptionValuesOutOfRangeAreRejectedInOneLine) {
  RunOutput r = runCaptured({"-special-agent", "-timeout", "4"}, RunContext{});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tallowbright_suite_agent: command line failed: invalid value \"4\" for flag "
            "-timeout: not within 5 to 3600 seconds\n");
}

TEST(OptionsTest, SessionTokenIsNoOption) {
  API api;
  FlagParse r = parseFlags(defineOptions(api), {"-sessiontoken", "x"});
  EXPECT_EQ(r.outcome, FlagOutcome::Rejected);
  EXPECT_EQ(r.message, "flag provided but not defined: -sessiontoken");
  EXPECT_EQ(api.sessiontoken, "");
}

TEST(OptionsTest, AgentCommandLines) {
  {
    API api;  // an octal port on the command line
    ASSERT_EQ(parseFlags(defineOptions(api), {"-port", "010"}).outcome, FlagOutcome::Accepted);
    EXPECT_EQ(api.Port, 8);
  }
  {
    API api;  // -l takes no separate value: "false" is the first non-option
    ASSERT_EQ(parseFlags(defineOptions(api), {"-l", "false", "-u", "x"}).outcome,
              FlagOutcome::Accepted);
    EXPECT_TRUE(api.Logging);
    EXPECT_EQ(api.Username, "");
  }
  {
    API api;
    ASSERT_EQ(parseFlags(defineOptions(api), {"-u", ""}).outcome, FlagOutcome::Accepted);
    EXPECT_EQ(api.Username, "");
  }
}

// Runs the agent in process on a command line that must end in the parser.
RunOutput runParserOnly(const std::vector<std::string>& args) {
  return runCaptured(args, RunContext{});
}

class RunParserTest : public ::testing::Test {
 protected:
  // A sentinel path shows whether the run went on to prepare the log.
  void SetUp() override {
    logPath = "/nonexistent-dir/untouched.txt";
    loggingenabled = false;
  }
  void TearDown() override {
    EXPECT_EQ(logPath, "/nonexistent-dir/untouched.txt") << "the run went past the parser";
    EXPECT_FALSE(loggingenabled);
  }
  SavedLogGlobals savedLog_;
};

TEST_F(RunParserTest, HelpPrintsUsageAloneAndEndsWithZero) {
  for (const char* h : {"-h", "-help", "--h", "--help"}) {
    RunOutput e = runParserOnly({"-l", h, "-x"});
    EXPECT_EQ(e.status, 0) << h;
    EXPECT_EQ(e.err, kUsage) << h;
    EXPECT_EQ(e.out, "") << h;
  }
}

TEST_F(RunParserTest, RejectionPrintsMessageThenUsageAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-verbose=1"}, "flag provided but not defined: -verbose"},
      {{"---l"}, "bad flag syntax: ---l"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-p"}, "flag needs an argument: -p"},
      {{"-u", "a", "-url"}, "flag needs an argument: -url"},
      {{"-port", "0x1g"}, "invalid value \"0x1g\" for flag -port: parse error"},
      {{"-port=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -port: value out of range"},
      {{"-l=maybe"}, "invalid boolean value \"maybe\" for -l: parse error"},
      {{"-debug=yes"}, "invalid boolean value \"yes\" for -debug: parse error"},
  };
  for (const Case& c : cases) {
    RunOutput e = runParserOnly(c.args);
    EXPECT_EQ(e.status, 2) << c.message;
    EXPECT_EQ(e.err, c.message + "\n" + kUsage);
    EXPECT_EQ(e.out, "<<<tallowbright_suite_run:sep(124)>>>\n2|options|" + c.message + "\n");
  }
}

// In special-agent mode an argument after the options is refused before
// anything runs: the launcher could otherwise end the options early with a
// value out of place and have the rest (a deadline, "-proxy none") dropped.
// A -timeout of 0 is out of range, not "none given".
TEST_F(RunParserTest, SpecialAgentRefusesArgumentsAfterTheOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-special-agent", "-u", "-timeout", "10", "-proxy", "none"},
       "unexpected argument \"10\" after the options"},
      {{"-u", "x", "-special-agent", "--", "-proxy", "none"},
       "unexpected argument \"-proxy\" after the options"},
      {{"-special-agent", "-"}, "unexpected argument \"-\" after the options"},
      {{"-special-agent", ""}, "unexpected argument \"\" after the options"},
      {{"-special-agent", "-url", "gk", "a\nb"}, "unexpected argument \"a\\nb\" after the options"},
      {{"-special-agent", "-timeout", "0"},
       "invalid value \"0\" for flag -timeout: not within 5 to 3600 seconds"},
      {{"-timeout=0"}, "invalid value \"0\" for flag -timeout: not within 5 to 3600 seconds"},
      {{"-timeout", "0x0"}, "invalid value \"0\" for flag -timeout: not within 5 to 3600 seconds"},
  };
  for (const Case& c : cases) {
    RunOutput e = runParserOnly(c.args);
    EXPECT_EQ(e.status, 2) << c.message;
    // A special agent's one line names the step; a run by hand adds the usage.
    const bool special = std::find(c.args.begin(), c.args.end(), "-special-agent") != c.args.end();
    if (special) {
      EXPECT_EQ(e.err, "tallowbright_suite_agent: command line failed: " + c.message + "\n");
    } else {
      EXPECT_EQ(e.err.substr(0, e.err.find('\n') + 1), c.message + "\n");
    }
  }
}

}  // namespace

}  // namespace tallowbright
