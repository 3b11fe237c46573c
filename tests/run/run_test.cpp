// The run in process, with server operations that record what they are
// handed and fail on demand: the configuration file, the one deadline, and
// the ends a run can come to besides a failed request.
#include "agent/run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>

#include "agent/section/section.h"
#include "agent/section/software_section.h"
#include "agent/settings/options.h"
#include "tests/run_capture.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The steps of the session in order. `failAt` names one that fails: with
// `failure`, or by running out of memory when `failure` is none.
struct Recorder {
  std::vector<std::string> steps;
  API loginSettings;
  std::vector<HttpOptions> http;
  std::string failAt;
  Error failure;

  Error step(const std::string& name, const HttpOptions& options) {
    steps.push_back(name);
    http.push_back(options);
    if (name != failAt) return std::nullopt;
    if (!failure) throw std::bad_alloc();
    return failure;
  }
  RunOperations operations() {
    RunOperations ops;
    ops.login = [this](API& api, const HttpOptions& h) -> Error {
      loginSettings = api;
      Error e = step("login", h);
      if (!e) api.sessiontoken = "tok";
      return e;
    };
    ops.getSystemCounter = [this](const API&, const HttpOptions& h) {
      return Result<Info>{{}, step("SystemCounter", h)};
    };
    ops.getServerStatus = [this](const API&, const HttpOptions& h) {
      return Result<ServerStatus>{{}, step("ServerStatus", h)};
    };
    ops.getSystemInfo = [this](const API&, const HttpOptions& h) {
      return Result<SystemInfo>{{}, step("SystemInfo", h)};
    };
    ops.logout = [this](API&, const HttpOptions& h) -> Error { return step("logout", h); };
    return ops;
  }
};

const std::string kStatusHeader = "<<<tallowbright_suite_run:sep(124)>>>\n";
const std::vector<std::string> kAllSteps = {"login", "SystemCounter", "ServerStatus", "SystemInfo",
                                            "logout"};

// A configuration directory, a log file and a default gatekeeper file of the
// test's own; the log globals come back afterwards.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "run_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    context_.logFile = (dir_ / "agent.log").string();
    context_.settings.defaultConfigPath = (dir_ / "gatekeeper.cfg").string();
    const std::string confdir = dir_.string();
    context_.settings.env = [confdir](const std::string& name) -> std::optional<std::string> {
      if (name == "MK_CONFDIR") return confdir;
      return std::nullopt;
    };
    context_.operations = recorder_.operations();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void writeConfig(const std::string& text) const {
    std::ofstream(dir_ / "tallowbright_suite.cfg", std::ios::binary) << text;
  }
  std::string configPath() const { return (dir_ / "tallowbright_suite.cfg").string(); }
  std::vector<std::string> logLines() const {
    std::ifstream in(context_.logFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs with the section caught, or going to `outFd` when one is given.
  RunOutput run(std::vector<std::string> args, int outFd = -1) {
    RunContext context = context_;
    if (outFd >= 0) context.outFd = outFd;
    return runCaptured(std::move(args), context, outFd < 0);
  }

  fs::path dir_;
  RunContext context_;
  Recorder recorder_;
  SavedLogGlobals savedLog_;  // the run points the log at its own file
};

// The sections of all-zero records, made without logging their lines.
std::string emptySection() {
  const bool saved = loggingenabled;
  loggingenabled = false;
  std::string section;
  printAgentSection(section, CounterInfo{}, ServerStatus{}, SystemInfo{});
  printSoftwareSection(section, SystemInfo{});
  loggingenabled = saved;
  return section;
}

TEST_F(RunTest, UnusableConfigurationFileEndsWithTwoBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string file;  // empty: a directory in the file's place
    std::vector<std::string> args;
    std::string message;
    bool logged;
  };
  const std::string at = configPath() + ", line ";
  const Case cases[] = {
      {"unknown key, -l", "prot = 4443\n", {"-l"}, at + "1: unknown key \"prot\"", true},
      {"logging on by the file",
       "log = on\nport = x\n",
       {},
       at + "2: invalid value \"x\" for port: expected a port from 1 to 65535",
       true},
      {"logging on by the file after the fault",
       "timeout = 1\nlog = on\n",
       {},
       at + "1: invalid value \"1\" for timeout: expected whole seconds from 5 to 3600",
       true},
      {"logging off",
       "debug = maybe\n",
       {},
       at + "1: invalid value \"maybe\" for debug: expected on or off",
       false},
      {"-l=false wins over the file",
       "log = on\nverbose\n",
       {"-l=false"},
       at + "2: expected a line of the form key = value",
       false},
      {"an address that is not one",
       "url = localhost#\n",
       {"-l"},
       at + "1: invalid value \"localhost#\" for url: expected a host name, an IPv4 address or an "
            "IPv6 address",
       true},
      {"unreadable", "", {"-l"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(configPath());
    fs::remove(context_.logFile);
    recorder_.steps.clear();
    if (c.file.empty()) {
      fs::create_directory(configPath());
    } else {
      writeConfig(c.file);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", "pw"});
    RunOutput e = run(args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(recorder_.steps, std::vector<std::string>{});
    ASSERT_FALSE(e.err.empty());
    EXPECT_EQ(e.err.find('\n'), e.err.size() - 1) << "one line: " << e.err;
    // Standard error names the program and the step, as for every failure.
    const std::string prefix = "tallowbright_suite_agent: configuration failed: ";
    ASSERT_EQ(e.err.rfind(prefix, 0), 0u) << e.err;
    const std::string message = e.err.substr(prefix.size(), e.err.size() - 1 - prefix.size());
    EXPECT_EQ(e.out, kStatusHeader + "2|configuration|" + message + "\n");
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_NE(message.find(configPath()), std::string::npos) << message;
    std::vector<std::string> lines = logLines();
    if (c.logged) {
      ASSERT_EQ(lines.size(), 2u);  // the banner, then the message
      EXPECT_EQ(lines[1], message);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
  }
}

TEST_F(RunTest, SettingsReachTheLoginFromCommandLineFileAndDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<std::string> args;
    std::string user, url;
    int64_t port;
  };
  std::ofstream(context_.settings.defaultConfigPath) << R"({"GATEKEEPER":{"Port":"8080"}})";
  const std::string otherGatekeeperFile = (dir_ / "other.cfg").string();
  std::ofstream(otherGatekeeperFile) << R"({"GATEKEEPER":{"Port":"9000"}})";
  const Case cases[] = {
      {"no file: today's defaults", std::nullopt, {}, "admin", "localhost", 8080},
      {"the file's settings",
       "url = 127.0.0.9\nuser = fleet\nport = 4443\n",
       {},
       "fleet",
       "127.0.0.9",
       4443},
      {"the file's gatekeeper file",
       "cfg = " + otherGatekeeperFile + "\n",
       {},
       "admin",
       "localhost",
       9000},
      {"options win",
       "url = 127.0.0.9\nuser = fleet\nport = 4443\n",
       {"-u", "op", "-url", "127.0.0.1", "-port", "5000"},
       "op",
       "127.0.0.1",
       5000},
      {"-port keeps the file's gatekeeper file out",
       "cfg = " + otherGatekeeperFile + "\n",
       {"-port", "5000"},
       "admin",
       "localhost",
       5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(configPath());
    if (c.file) writeConfig(*c.file);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-p", "pw"});
    RunOutput e = run(args);
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(recorder_.loginSettings.Username, c.user);
    EXPECT_EQ(recorder_.loginSettings.URL, c.url);
    EXPECT_EQ(recorder_.loginSettings.Port, c.port);
    EXPECT_EQ(recorder_.loginSettings.Password, "pw");
  }
}

// Every operation gets the same deadline, counted from the start of the run.
TEST_F(RunTest, EveryOperationGetsTheOneDeadline) {
  struct Case {
    std::optional<std::string> file;
    std::chrono::seconds length;
  };
  context_.http.caFile = "/tmp/run-test-ca.pem";
  const Case cases[] = {
      {std::nullopt, std::chrono::seconds(50)},
      {"timeout = 7\n", std::chrono::seconds(7)},
      {"timeout = 3600\n", std::chrono::seconds(3600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length.count());
    fs::remove(configPath());
    if (c.file) writeConfig(*c.file);
    recorder_.steps.clear();
    recorder_.http.clear();
    const Clock::time_point before = Clock::now();
    RunOutput e = run({"-p", "pw"});
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(e.status, 0);
    ASSERT_EQ(recorder_.steps, kAllSteps);
    for (const HttpOptions& h : recorder_.http) {
      ASSERT_TRUE(h.deadline);
      EXPECT_EQ(h.deadline, recorder_.http[0].deadline);
      EXPECT_GE(*h.deadline, before + c.length);
      EXPECT_LE(*h.deadline, after + c.length);
      EXPECT_EQ(h.deadlineSeconds, c.length.count());
      EXPECT_EQ(h.caFile, "/tmp/run-test-ca.pem");
    }
  }
}

// Each failed step ends the run with its status: its error last in the log,
// the status section in place of the main one, the cause on standard error,
// no later step and no logout. Running out of memory fails the step alike.
TEST_F(RunTest, FailedStepEndsWithItsStatusAndTheStatusSection) {
  struct Case {
    std::string step;
    Error failure;  // none: the step runs out of memory
    int status;
    std::string section;  // the status line
    std::string err;      // standard error
    std::string logged;   // the log's last line
  };
  const std::string program = "tallowbright_suite_agent: ";
  const std::string refused = "Post \"https://localhost:3216/login\": Couldn't connect to server";
  const Case cases[] = {
      {"login", "auth failed", 2, "2|login|auth failed", program + "login failed: auth failed",
       "auth failed"},
      // Without a reply the login fails on the empty body; the client's error is the cause.
      {"login", Error("unexpected end of JSON input").withCause(refused), 2, "2|login|" + refused,
       program + "login failed: " + refused, "unexpected end of JSON input"},
      {"SystemCounter", "SystemCounter query failed: 500 Internal Server Error", 3,
       "3|system_counter|500 Internal Server Error",
       program + "SystemCounter query failed: 500 Internal Server Error",
       "SystemCounter query failed: 500 Internal Server Error"},
      {"ServerStatus", "cannot read\na \"Name\"", 4, "4|server_status|cannot read a \"Name\"",
       program + "ServerStatus query failed: cannot read a \"Name\"", "cannot read\\na \"Name\""},
      {"SystemInfo", "unexpected end of JSON input", 5,
       "5|system_info|unexpected end of JSON input",
       program + "SystemInfo query failed: unexpected end of JSON input",
       "unexpected end of JSON input"},
      {"login", std::nullopt, 2, "2|login|out of memory in the login",
       program + "login failed: out of memory in the login", "out of memory in the login"},
      {"SystemCounter", std::nullopt, 3,
       "3|system_counter|out of memory in the SystemCounter query",
       program + "SystemCounter query failed: out of memory in the SystemCounter query",
       "out of memory in the SystemCounter query"},
      {"ServerStatus", std::nullopt, 4, "4|server_status|out of memory in the ServerStatus query",
       program + "ServerStatus query failed: out of memory in the ServerStatus query",
       "out of memory in the ServerStatus query"},
      {"SystemInfo", std::nullopt, 5, "5|system_info|out of memory in the SystemInfo query",
       program + "SystemInfo query failed: out of memory in the SystemInfo query",
       "out of memory in the SystemInfo query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + ": " + c.logged);
    fs::remove(context_.logFile);
    recorder_.steps.clear();
    recorder_.failAt = c.step;
    recorder_.failure = c.failure;
    RunOutput e = run({"-l", "-p", "pw"});
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.out, kStatusHeader + c.section + "\n");
    EXPECT_EQ(e.err, c.err + "\n");
    EXPECT_EQ(recorder_.steps.back(), c.step) << "the run went on after the failure";
    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().back(), c.logged);
  }
}

// How a failed run ends depends on who started it. By hand: the step's status.
// Under the Checkmk agent (a non-empty MK_LIBDIR): the same output but exit 0,
// since the agent drops a cached plug-in's output on any other status. As a
// special agent, whose output Checkmk drops on failure: nothing on standard
// output, the cause as the one line of standard error, the step's status.
TEST_F(RunTest, FailedRunEndsAsItsCallerReadsIt) {
  struct Failure {
    const char* name;
    std::vector<std::string> args;  // after the caller's own
    std::string failAt;             // the operation that fails, if any
    int status;
    std::string section;    // the status line
    std::string plugInErr;  // standard error in plug-in mode
    std::string specialErr;
  };
  const std::string program = "tallowbright_suite_agent: ";
  const std::string usage = optionsUsage("./tallowbright_suite_agent");
  const int empty = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(empty, 0);
  const std::string emptyFd = std::to_string(empty);
  const std::string heldNone = "cannot read the password: descriptor " + emptyFd + " held none";
  const Failure failures[] = {
      {"options",
       {"-verbose"},
       "",
       2,
       "2|options|flag provided but not defined: -verbose",
       "flag provided but not defined: -verbose\n" + usage,
       program + "command line failed: flag provided but not defined: -verbose\n"},
      {"configuration",
       {"-password-fd", emptyFd},
       "",
       2,
       "2|configuration|" + heldNone,
       program + "configuration failed: " + heldNone + "\n",
       program + "configuration failed: " + heldNone + "\n"},
      {"login",
       {"-p", "pw"},
       "login",
       2,
       "2|login|500 Internal Server Error",
       program + "login failed: 500 Internal Server Error\n",
       program + "login failed: 500 Internal Server Error\n"},
      {"SystemInfo",
       {"-p", "pw"},
       "SystemInfo",
       5,
       "5|system_info|500 Internal Server Error",
       program + "SystemInfo query failed: 500 Internal Server Error\n",
       program + "SystemInfo query failed: 500 Internal Server Error\n"},
  };
  enum class Ends { ByHand, UnderAgent, AsSpecialAgent };
  struct Caller {
    const char* name;
    std::optional<std::string> libDir;  // MK_LIBDIR
    std::vector<std::string> args;
    Ends ends;
  };
  const Caller callers[] = {
      {"by hand", std::nullopt, {}, Ends::ByHand},
      {"empty MK_LIBDIR", "", {}, Ends::ByHand},
      {"Checkmk agent", "/usr/lib/check_mk_agent", {}, Ends::UnderAgent},
      {"Checkmk agent, logging", "/usr/lib/check_mk_agent", {"-l"}, Ends::UnderAgent},
      {"special agent", std::nullopt, {"-special-agent"}, Ends::AsSpecialAgent},
      {"special agent with MK_LIBDIR", "/opt/lib", {"-special-agent"}, Ends::AsSpecialAgent},
  };
  const std::string confdir = dir_.string();
  for (const Caller& caller : callers) {
    context_.settings.env = [confdir, libDir = caller.libDir](const std::string& name) {
      if (name == "MK_CONFDIR") return std::optional<std::string>(confdir);
      return name == "MK_LIBDIR" ? libDir : std::nullopt;
    };
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(caller.name) + ", " + f.name);
      recorder_.failAt = f.failAt;
      recorder_.failure = "500 Internal Server Error";
      std::vector<std::string> args = caller.args;
      args.insert(args.end(), f.args.begin(), f.args.end());
      RunOutput e = run(args);
      switch (caller.ends) {
        case Ends::ByHand:
          EXPECT_EQ(e.status, f.status);
          EXPECT_EQ(e.out, kStatusHeader + f.section + "\n");
          EXPECT_EQ(e.err, f.plugInErr);
          break;
        case Ends::UnderAgent:
          EXPECT_EQ(e.status, 0);
          EXPECT_EQ(e.out, kStatusHeader + f.section + "\n");
          EXPECT_EQ(e.err, f.plugInErr);
          break;
        case Ends::AsSpecialAgent:
          EXPECT_EQ(e.status, f.status);
          EXPECT_EQ(e.out, "");
          EXPECT_EQ(e.err, f.specialErr);
          break;
      }
    }
  }
  close(empty);
}

// The parser stops at the first fault, which may come before the switch: the
// failure is still a special agent's.
TEST_F(RunTest, OptionsFaultBeforeTheSpecialAgentSwitch) {
  const std::string line =
      "tallowbright_suite_agent: command line failed: flag provided but not defined: -verbose\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-verbose", "-special-agent"},
           {"-verbose", "--special-agent=true"},
       }) {
    SCOPED_TRACE(args.back());
    RunOutput e = run(args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, line);
  }
  RunOutput e = run({"-verbose", "-special-agent=false"});
  EXPECT_EQ(e.out, kStatusHeader + "2|options|flag provided but not defined: -verbose\n");
}

// A failed login without a password names the secret file's fault, in the
// section, on standard error and as the log's last line; a password found or
// given leaves the cause as the login's.
TEST_F(RunTest, FailedLoginWithoutPasswordNamesTheSecretFile) {
  struct Case {
    const char* name;
    std::optional<std::string> secret;  // none: no secret file
    std::vector<std::string> args;
    Error failure;
    std::string cause;   // in the section and on standard error
    std::string logged;  // the log's last line
  };
  const std::string secretPath = (dir_ / "tallowbright_suite.secret").string();
  const std::string missing =
      " (no password: cannot read " + secretPath + ": No such file or directory)";
  const std::string refused = "Post \"https://localhost:3216/login\": Couldn't connect to server";
  const Case cases[] = {
      {"missing",
       std::nullopt,
       {},
       "auth failed",
       "auth failed" + missing,
       "auth failed" + missing},
      {"missing, no reply",
       std::nullopt,
       {},
       Error("unexpected end of JSON input").withCause(refused),
       refused + missing,
       "unexpected end of JSON input" + missing},
      {"empty first line",
       "\n",
       {},
       "auth failed",
       "auth failed (no password: the first line of " + secretPath + " is empty)",
       "auth failed (no password: the first line of " + secretPath + " is empty)"},
      {"read", "c2VjcmV0\n", {}, "auth failed", "auth failed", "auth failed"},
      {"given", std::nullopt, {"-p", "pw"}, "auth failed", "auth failed", "auth failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(secretPath);
    if (c.secret) std::ofstream(secretPath, std::ios::binary) << *c.secret;
    fs::remove(context_.logFile);
    recorder_.failAt = "login";
    recorder_.failure = c.failure;
    std::vector<std::string> args = c.args;
    args.push_back("-l");
    RunOutput e = run(args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, kStatusHeader + "2|login|" + c.cause + "\n");
    EXPECT_EQ(e.err, "tallowbright_suite_agent: login failed: " + c.cause + "\n");
    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().back(), c.logged);
    EXPECT_EQ((e.out + e.err + logLines().back()).find("c2VjcmV0"), std::string::npos);
  }
}

// A good run writes the main section alone, whatever the logout does.
TEST_F(RunTest, GoodRunWritesTheSectionAloneWhateverTheLogoutDoes) {
  struct Case {
    const char* name;
    std::string failAt;
    Error failure;
    std::string logged;  // the log's last line, "" when any
  };
  const Case cases[] = {
      {"all well", "", std::nullopt, ""},
      {"logout refused", "logout", "logout failed", ""},
      {"out of memory in the logout", "logout", std::nullopt, "out of memory in the logout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(context_.logFile);
    recorder_.steps.clear();
    recorder_.failAt = c.failAt;
    recorder_.failure = c.failure;
    RunOutput e = run({"-l", "-p", "pw"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, emptySection());
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(recorder_.steps, kAllSteps);
    if (!c.logged.empty()) {
      ASSERT_FALSE(logLines().empty());
      EXPECT_EQ(logLines().back(), c.logged);
    }
  }
}

// A section the agent receives cut short must not pass for a whole one.
TEST_F(RunTest, SectionThatCannotBeWrittenEndsWithOne) {
  struct Case {
    const char* device;
    int flags;
    std::string line;
  };
  const Case cases[] = {
      {"/dev/full", O_WRONLY,
       "cannot write the section to standard output: No space left on device"},
      {"/dev/null", O_RDONLY, "cannot write the section to standard output: Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    fs::remove(context_.logFile);
    recorder_.steps.clear();
    int fd = open(c.device, c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RunOutput e = run({"-l", "-p", "pw"}, fd);
    close(fd);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(recorder_.steps, kAllSteps) << "the session is closed all the same";
    std::vector<std::string> lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
  }
}

// Standard output may be a non-blocking pipe whose reader is slow: the run
// waits until it takes the section, and ends with 0.
TEST_F(RunTest, NonBlockingPipeGetsTheWholeSection) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  // Full before the run begins: its first write finds no room.
  const std::string filler(4096, '.');
  size_t filled = 0;
  for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += n;
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buffer[8192];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  });
  RunOutput e = run({"-l", "-p", "pw"}, fds[1]);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(got.substr(filled), emptySection());
  EXPECT_EQ(recorder_.steps, kAllSteps);
}

}  // namespace

}  // namespace tallowbright
