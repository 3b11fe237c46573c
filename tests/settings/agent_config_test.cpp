/*
 * Tests the agent's key = value settings file from four sides. parseAgentConfig turns text into an
 * AgentConfigRead that holds the values it found plus at most one error naming the path and the
 * line. agentConfigPath picks the file's location from MK_CONFDIR, and readAgentConfig reads that
 * file from disk, counting a missing file as no settings at all. applyAgentConfig then copies the
 * file's values into an API only for options the command line did not name. The on-disk fixture
 * gives each test a fresh mkdtemp directory and removes it afterwards.
 */
#include "agent/settings/agent_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

// Only the name that parseAgentConfig quotes in its error messages; no test here reads this path
// from disk.
const std::string kPath = "/etc/check_mk/tallowbright_suite.cfg";

// Every case must parse with no error, and all seven fields are compared, so a key that also
// touched a second field, or an absent key that set one, would fail.
TEST(ConfigFileTest, GoodFilesGiveTheirSettings) {
  struct Case {
    const char* name;
    std::string text;
    // Built with designated initializers, so fields a case leaves out keep AgentConfig's defaults,
    // and the parse must leave those keys the same way.
    AgentConfig want;
  };
  // The cases show that the line splits at the first '=' only, that blanks, tabs and a CR are
  // trimmed around key and value but kept inside a value, that the last line needs no line feed,
  // and that the bounds 5, 3600 and 65535 are inclusive.
  const Case cases[] = {
      {"empty", "", {}},
      {"comments and blank lines only", "# nothing here\n\n   \n\t# indented comment\n", {}},
      {"every key",
       "url = gk.example.net\nport = 4443\nuser = monitor\ncfg = /srv/gk/gatekeeper.cfg\n"
       "timeout = 120\nlog = on\ndebug = off\n",
       {.url = "gk.example.net",
        .port = 4443,
        .user = "monitor",
        .cfg = "/srv/gk/gatekeeper.cfg",
        .timeout = 120,
        .log = true,
        .debug = false}},
      {"blanks around key and value, CRLF, no final line feed",
       "  url=[::1]  \r\n\tport\t=\t3216\r\nlog= off",
       {.url = "[::1]", .port = 3216, .log = false}},
      {"a user name with a blank", "user = Service Monitor\n", {.user = "Service Monitor"}},
      {"timeout bounds", "timeout = 5\n", {.timeout = 5}},
      {"timeout upper bound", "timeout=3600", {.timeout = 3600}},
      {"highest port", "port = 65535", {.port = 65535}},
      {"value holding an equals sign", "cfg = /srv/a=b.cfg", {.cfg = "/srv/a=b.cfg"}},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure raised further down this iteration.
    SCOPED_TRACE(c.name);
    AgentConfigRead r = parseAgentConfig(c.text, kPath);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.values.url, c.want.url);
    EXPECT_EQ(r.values.port, c.want.port);
    EXPECT_EQ(r.values.user, c.want.user);
    EXPECT_EQ(r.values.cfg, c.want.cfg);
    EXPECT_EQ(r.values.timeout, c.want.timeout);
    EXPECT_EQ(r.values.log, c.want.log);
    EXPECT_EQ(r.values.debug, c.want.debug);
  }
}

TEST(ConfigFileTest, BadFilesNameTheFileTheLineAndTheFault) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string at = kPath + ", line ";
  // Keys are case-sensitive ("URL" is unknown), and a repeated key is reported at its second line.
  // A port must be plain decimal from 1 to 65535. A timeout that overflows gets the same range
  // message as one out of range. A control byte is echoed escaped, as \x01.
  const Case cases[] = {
      {"prot = 4443\n", at + "1: unknown key \"prot\""},
      {"URL = localhost\n", at + "1: unknown key \"URL\""},
      {"# first\n\nurl = a\nverbose\n", at + "4: expected a line of the form key = value"},
      {"= 5\n", at + "1: expected a line of the form key = value"},
      {"port = 4443\nport = 4444\n", at + "2: key \"port\" given twice"},
      {"port = 0x10", at + "1: invalid value \"0x10\" for port: expected a port from 1 to 65535"},
      {"port = 0", at + "1: invalid value \"0\" for port: expected a port from 1 to 65535"},
      {"port = 65536", at + "1: invalid value \"65536\" for port: expected a port from 1 to 65535"},
      {"port = -1", at + "1: invalid value \"-1\" for port: expected a port from 1 to 65535"},
      {"port =", at + "1: invalid value \"\" for port: expected a port from 1 to 65535"},
      {"timeout = 4",
       at + "1: invalid value \"4\" for timeout: expected whole seconds from 5 to 3600"},
      {"timeout = 3601",
       at + "1: invalid value \"3601\" for timeout: expected whole seconds from 5 to 3600"},
      {"timeout = 30s",
       at + "1: invalid value \"30s\" for timeout: expected whole seconds from 5 to 3600"},
      {"timeout = 99999999999999999999",
       at + "1: invalid value \"99999999999999999999\" for timeout: expected whole seconds from 5 "
            "to 3600"},
      {"log = yes", at + "1: invalid value \"yes\" for log: expected on or off"},
      {"debug = On", at + "1: invalid value \"On\" for debug: expected on or off"},
      {"url = gk example", at + "1: invalid value \"gk example\" for url: expected a host name, an "
                                "IPv4 address or an IPv6 address"},
      {"url =", at + "1: invalid value \"\" for url: expected a host name, an IPv4 address or an "
                     "IPv6 address"},
      {"url = localhost/", at + "1: invalid value \"localhost/\" for url: expected a host name, an "
                                "IPv4 address or an IPv6 address"},
      {"url = localhost@other", at + "1: invalid value \"localhost@other\" for url: expected a "
                                     "host name, an IPv4 address or an IPv6 address"},
      {"user = a\x01z", at + "1: invalid value \"a\\x01z\" for user: expected a user name"},
      {"cfg = ", at + "1: invalid value \"\" for cfg: expected a file path"},
      // The value of a password line is never repeated.
      {"url = a\npassword = Zm9vYmFy\n",
       at + "2: the password is not read from this file, only from the secret file"},
  };
  // Only the error is checked here; the values read before the fault are covered by the next test.
  for (const Case& c : cases) {
    AgentConfigRead r = parseAgentConfig(c.text, kPath);
    EXPECT_EQ(r.error, c.error) << c.text;
  }
}

// The first fault is the one reported; good lines around it still count, so
// that "log = on" can log the fault.
TEST(ConfigFileTest, GoodLinesAroundAFaultAreKept) {
  AgentConfigRead r = parseAgentConfig("port = x\nlog = on\nbogus = 1\n", kPath);
  EXPECT_EQ(r.error,
            kPath + ", line 1: invalid value \"x\" for port: expected a port from 1 to 65535");
  EXPECT_EQ(r.values.log, true);
  // The bad port value leaves port unset rather than at some partial number.
  EXPECT_EQ(r.values.port, std::nullopt);
}

class ConfigFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it is handed the string's own buffer; if it returns
    // null, SetUp stops the test before dir_ is set.
    std::string pattern = (fs::temp_directory_path() / "config_file_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Removes the directory along with everything the test created in it.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The lookup lambda plays the environment. With MK_CONFDIR set, the file name is appended to that
// directory.
TEST_F(ConfigFileOnDiskTest, PathFollowsMkConfdir) {
  const std::string dir = dir_.string();
  EXPECT_EQ(agentConfigPath([&](const std::string& name) -> std::optional<std::string> {
              if (name == "MK_CONFDIR") return dir;
              return std::nullopt;
            }),
            dir + "/tallowbright_suite.cfg");
  // Both an unset and an empty MK_CONFDIR fall back to /etc/check_mk.
  for (std::optional<std::string> unset :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    EXPECT_EQ(agentConfigPath([&](const std::string&) { return unset; }),
              "/etc/check_mk/tallowbright_suite.cfg");
  }
}

TEST_F(ConfigFileOnDiskTest, MissingFileSetsNothingAndIsNoFault) {
  // A missing parent directory counts as a missing file too, not as a read fault.
  for (fs::path p : {dir_ / "tallowbright_suite.cfg", dir_ / "no-dir" / "tallowbright_suite.cfg"}) {
    AgentConfigRead r = readAgentConfig(p.string());
    EXPECT_EQ(r.error, std::nullopt) << p;
    EXPECT_EQ(r.values.url, std::nullopt);
    EXPECT_EQ(r.values.timeout, std::nullopt);
  }
}

TEST_F(ConfigFileOnDiskTest, FileIsReadAndAnUnreadableOneIsAFault) {
  const fs::path good = dir_ / "good.cfg";
  std::ofstream(good) << "url = 127.0.0.2\n";
  AgentConfigRead r = readAgentConfig(good.string());
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.values.url, "127.0.0.2");

  // A directory in the file's place cannot be read, whoever runs the test.
  const fs::path dir = dir_ / "tallowbright_suite.cfg";
  fs::create_directory(dir);
  r = readAgentConfig(dir.string());
  ASSERT_TRUE(r.error);
  // Only the path is checked, since the wording of the system's read error is left open.
  EXPECT_NE(r.error->find(dir.string()), std::string::npos) << *r.error;

  const fs::path bad = dir_ / "bad.cfg";
  std::ofstream(bad) << "url = a\nport = many\n";
  r = readAgentConfig(bad.string());
  // Errors from disk carry the real path and the line within that file.
  EXPECT_EQ(
      r.error,
      bad.string() + ", line 2: invalid value \"many\" for port: expected a port from 1 to 65535");
}

// Names in "given" keep the command-line value even when that value is empty, 0 or false. Port and
// cfg are two sources of the port, so naming either one keeps both of the file's values out. The
// password is never taken from the file.
TEST(ApplyConfigFileTest, CommandLineWinsOverTheFile) {
  // Positional order: url, port, user, cfg, timeout, log, debug.
  const AgentConfig file{"gk.example.net", 4443, "monitor", "/srv/gk.cfg", 60, true, true};
  struct Case {
    const char* name;
    API commandLine;                 // what the parser wrote
    std::vector<std::string> given;  // what the command line set
    API want;
  };
  // Leaves Timeout and Password at their API defaults; the timeout has its own test below.
  auto api = [](std::string u, std::string url, int64_t port, std::string cfg, bool l, bool debug) {
    API a;
    a.Username = std::move(u);
    a.URL = std::move(url);
    a.Port = port;
    a.CfgPath = std::move(cfg);
    a.Logging = l;
    a.Debug = debug;
    return a;
  };
  const Case cases[] = {
      {"nothing given: all from the file",
       {},
       {},
       api("monitor", "gk.example.net", 4443, "/srv/gk.cfg", true, true)},
      {"each option given wins",
       api("op", "127.0.0.1", 5000, "", false, false),
       {"u", "url", "port", "l", "debug"},
       api("op", "127.0.0.1", 5000, "", false, false)},
      {"given empty or off still wins",
       api("", "", 0, "", false, false),
       {"u", "l"},
       api("", "gk.example.net", 4443, "/srv/gk.cfg", false, true)},
      // A port source on the command line keeps both of the file's out.
      {"-port keeps the file's cfg out",
       api("", "", 5000, "", false, false),
       {"port"},
       api("monitor", "gk.example.net", 5000, "", true, true)},
      {"-cfg keeps the file's port out",
       api("", "", 0, "/tmp/gk.cfg", false, false),
       {"cfg"},
       api("monitor", "gk.example.net", 0, "/tmp/gk.cfg", true, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    API a = c.commandLine;
    // Set before the merge to show that applyAgentConfig leaves the password as it was.
    a.Password = "from -p";
    applyAgentConfig(file, c.given, a);
    EXPECT_EQ(a.Username, c.want.Username);
    EXPECT_EQ(a.URL, c.want.URL);
    EXPECT_EQ(a.Port, c.want.Port);
    EXPECT_EQ(a.CfgPath, c.want.CfgPath);
    EXPECT_EQ(a.Logging, c.want.Logging);
    EXPECT_EQ(a.Debug, c.want.Debug);
    EXPECT_EQ(a.Password, "from -p");
  }
}

// An empty AgentConfig changes nothing, so preset fields stay as they were and unset fields stay
// empty or false.
TEST(ApplyConfigFileTest, KeysTheFileLeavesOutLeaveTheSettingsAlone) {
  API a;
  a.URL = "127.0.0.1";
  a.Port = 5000;
  applyAgentConfig(AgentConfig{}, {}, a);
  EXPECT_EQ(a.URL, "127.0.0.1");
  EXPECT_EQ(a.Port, 5000);
  EXPECT_EQ(a.Username, "");
  EXPECT_FALSE(a.Logging);
}

// The file's timeout is the run's deadline unless the command line gives one;
// neither leaves it at 0, which the run reads as its default.
TEST(ApplyConfigFileTest, TheFilesTimeoutYieldsToTheCommandLine) {
  struct Case {
    int64_t commandLine;
    bool given;
    std::optional<int64_t> file;
    int64_t want;
  };
  // For example, {0, false, 120, 120}: timeout was not given, so the file's 120 wins. In {30,
  // true, 120, 30} the given 30 is kept. With neither, the value stays 0.
  const Case cases[] = {
      {0, false, std::nullopt, 0},
      {0, false, 120, 120},
      {30, true, 120, 30},
      {30, true, std::nullopt, 30},
  };
  for (const Case& c : cases) {
    API a;
    a.Timeout = c.commandLine;
    AgentConfig file;
    file.timeout = c.file;
    applyAgentConfig(file,
                     c.given ? std::vector<std::string>{"timeout"} : std::vector<std::string>{}, a);
    EXPECT_EQ(a.Timeout, c.want) << c.commandLine << " " << c.file.value_or(-1);
  }
}

}  // namespace

}  // namespace tallowbright
