
/*
 * Tests fillEmptyArguments, which fills the unset fields of an API with defaults. The URL becomes
 * localhost and the user admin. The port comes from the JSON gatekeeper file (the default path or
 * CfgPath), and the password from the first line of a secret file under MK_CONFDIR. It then logs
 * one start line that leaves the password out, and returns why the password stayed empty, if it
 * did. readDefaultPassword and defaultPasswordPath are tested directly as well. SettingsTest backs
 * the environment with a map that tests may edit between calls, and keeps every file in the
 * TempLog's directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "agent/platform/base64.h"
#include "agent/platform/log.h"
#include "agent/settings/api.h"
#include "agent/settings/defaults.h"
#include "agent/settings/secret_file.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

// A temporary directory with the log, a default configuration file path, and a
// configuration directory for the secret file; the globals come back afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  // The env lambda captures this rather than a copy of the map, so later edits to env_ (as in
  // SecretFileLocation) are seen by every call.
  void SetUp() override {
    fs::create_directory(dir_ / "confdir");
    sources_.defaultConfigPath = (dir_ / "gatekeeper.cfg").string();
    env_["MK_CONFDIR"] = (dir_ / "confdir").string();
    sources_.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  void writeFile(const fs::path& path, const std::string& text) {
    // Binary mode writes "\r\n" byte for byte, which the CRLF secret cases depend on.
    std::ofstream(path, std::ios::binary) << text;
  }
  void writeDefaultConfig(const std::string& text) { writeFile(sources_.defaultConfigPath, text); }
  std::string secretPath() const {
    return (dir_ / "confdir" / "tallowbright_suite.secret").string();
  }

  std::vector<std::string> logLines() const { return log_.lines(); }
  std::string logText() const { return log_.contents(); }

  // A run with a password given, so only the port resolution can log.
  API withPassword() {
    API api;
    api.Password = "given";
    return api;
  }

  TempLog log_;
  // Initialised from log_, which is declared above it and so is constructed first; swapping these
  // two members would read a log that does not exist yet.
  fs::path dir_{log_.dir()};
  SettingsSources sources_;
  std::map<std::string, std::string> env_;
};

// The Port member is spliced in raw, so callers pass a quoted string, null, or a bare number as
// they need.
std::string gatekeeperWithPort(const std::string& portMember) {
  return R"({"GATEKEEPER":{"Binary":"gk","Port":)" + portMember +
         R"(,"CfgPort":"3217","CfgHost":"localhost","Protocol":"https","LogLevel":"3"}})";
}

// Nothing is given, so every default shows. The port 8080 comes from the default file and the
// password from the secret file's first line. cfgPath stays empty.
TEST_F(SettingsTest, DefaultsFillEveryEmptySetting) {
  writeDefaultConfig(gatekeeperWithPort("\"8080\""));
  writeFile(secretPath(), "s3cr3t-pass13\n");
  API api;
  fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.URL, "localhost");
  EXPECT_EQ(api.Port, 8080);
  EXPECT_EQ(api.Username, "admin");
  EXPECT_EQ(api.Password, "s3cr3t-pass13");
  EXPECT_EQ(logText(),
            "Starting with parameters username: admin, url: localhost, port: 8080, cfgPath: \n");
}

// A nonzero port counts as given, so the gatekeeper file is not read, and the given password keeps
// the secret file's text out.
TEST_F(SettingsTest, GivenSettingsAreKept) {
  writeFile(secretPath(), "from-the-file\n");
  API api;
  api.URL = "[::1]";
  api.Username = "operator";
  api.Password = "on-the-command-line";
  api.Port = 5000;
  fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.URL, "[::1]");
  EXPECT_EQ(api.Username, "operator");
  EXPECT_EQ(api.Password, "on-the-command-line");
  EXPECT_EQ(api.Port, 5000);
  EXPECT_EQ(logLines(), std::vector<std::string>{"Starting with parameters username: operator, "
                                                 "url: [::1], port: 5000, cfgPath: "});
}

// The port must be a JSON string of an optional sign and decimal digits that fits int64. Section
// and member names match in any case. A missing section or member, or a null or empty value, falls
// back to 3216 silently. Bad JSON, a byte order mark, trailing text, blanks or a non-string value
// log one error and also fall back.
TEST_F(SettingsTest, PortTextOfTheConfigurationFile) {
  struct Case {
    std::string file;
    int64_t port;
    bool logsError;
  };
  const Case cases[] = {
      {gatekeeperWithPort("\"8080\""), 8080, false},
      {gatekeeperWithPort("\"0\""), 3216, false},
      {gatekeeperWithPort("\"\""), 3216, false},
      {gatekeeperWithPort("null"), 3216, false},
      {gatekeeperWithPort("\"00\""), 0, false},
      {gatekeeperWithPort("\"+8080\""), 8080, false},
      {gatekeeperWithPort("\"010\""), 10, false},
      {gatekeeperWithPort("\"-1\""), -1, false},
      {gatekeeperWithPort("\"9223372036854775807\""), INT64_MAX, false},
      {gatekeeperWithPort("\" 8080\""), 3216, true},
      {gatekeeperWithPort("\"8080 \""), 3216, true},
      {gatekeeperWithPort("\"0x10\""), 3216, true},
      {gatekeeperWithPort("\"80.5\""), 3216, true},
      {gatekeeperWithPort("\"1_000\""), 3216, true},
      {gatekeeperWithPort("\"+\""), 3216, true},
      {gatekeeperWithPort("\"9223372036854775808\""), 3216, true},
      {gatekeeperWithPort("8080"), 3216, true},  // a number, not a string
      {R"({"gatekeeper":{"port":"8081"}})", 8081, false},
      {R"({"GateKeeper":{"PORT":"8082"},"Other":{"Port":"1"}})", 8082, false},
      {R"({"GATEKEEPER":{"Binary":"gk"}})", 3216, false},
      {R"({"Other":1})", 3216, false},
      {"null", 3216, false},
      {" \n{\"GATEKEEPER\":{\"Port\":\"8083\"}}\n ", 8083, false},
      {"", 3216, true},
      {"{", 3216, true},
      {gatekeeperWithPort("\"8080\"") + "x", 3216, true},
      {"\xef\xbb\xbf" + gatekeeperWithPort("\"8080\""), 3216, true},
      {R"({"GATEKEEPER":"8080"})", 3216, true},
  };
  for (const Case& c : cases) {
    writeDefaultConfig(c.file);
    // Cleared on each pass, so the line count below covers only this call.
    log_.clear();
    API api = withPassword();
    fillEmptyArguments(api, sources_);
    EXPECT_EQ(api.Port, c.port) << c.file;
    std::vector<std::string> lines = logLines();
    // An error adds exactly one line ahead of the start line.
    ASSERT_EQ(lines.size(), c.logsError ? 2u : 1u) << c.file;
    if (c.logsError) {
      EXPECT_FALSE(lines[0].empty()) << c.file;
    }
    EXPECT_EQ(lines.back(), "Starting with parameters username: admin, url: localhost, port: " +
                                std::to_string(c.port) + ", cfgPath: ")
        << c.file;
  }
}

// No default file is written here, so the system's read error, naming the path, is logged and the
// port falls back to 3216.
TEST_F(SettingsTest, MissingDefaultFileLogsTheReadErrorAndFallsBack) {
  API api = withPassword();
  fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.Port, 3216);
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(sources_.defaultConfigPath), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("No such file or directory"), std::string::npos) << lines[0];
}

TEST_F(SettingsTest, WhichFileThePortComesFrom) {
  writeDefaultConfig(gatekeeperWithPort("\"7000\""));
  const std::string other = (dir_ / "other.cfg").string();
  writeFile(other, gatekeeperWithPort("\"9000\""));
  const std::string missing = (dir_ / "missing.cfg").string();
  struct Case {
    int64_t givenPort;
    std::string cfgPath;
    int64_t port;
  };
  // CfgPath outranks a given port. A missing CfgPath file drops the given 5000 and falls back to
  // 3216.
  const Case cases[] = {
      {0, "", 7000},          // nothing given: the default file
      {5000, "", 5000},       // a port alone: no file read
      {5000, other, 9000},    // -cfg wins over -port
      {0, other, 9000},       // -cfg alone
      {5000, missing, 3216},  // the given port is lost with a missing -cfg file
      {-1, "", -1},           // any given port but 0 counts as given
  };
  for (const Case& c : cases) {
    log_.clear();
    API api = withPassword();
    api.Port = c.givenPort;
    api.CfgPath = c.cfgPath;
    fillEmptyArguments(api, sources_);
    EXPECT_EQ(api.Port, c.port) << c.givenPort << " " << c.cfgPath;
    // The path itself is never rewritten, whatever happens to the port.
    EXPECT_EQ(api.CfgPath, c.cfgPath);
    ASSERT_FALSE(logLines().empty());
    EXPECT_EQ(logLines().back(),
              "Starting with parameters username: admin, url: localhost, port: " +
                  std::to_string(c.port) + ", cfgPath: " + c.cfgPath);
  }
}

TEST_F(SettingsTest, DefaultPasswordIsTheFirstLineOfTheSecretFile) {
  struct Case {
    std::string file;
    std::string password;
  };
  // Only the first line is taken, without its "\n" or a "\r" just before it. Inner CRs and blanks
  // stay, and an empty first line gives "" with no error.
  const Case cases[] = {
      {"first-line\nsecond-line\n", "first-line"},
      {"crlf-line\r\nnext\r\n", "crlf-line"},
      {"no-line-break", "no-line-break"},
      {"inner\rreturn\n", "inner\rreturn"},
      {" spaced \n", " spaced "},
      {"\nafter-empty-line", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    writeFile(secretPath(), c.file);
    Result<std::string> r = readDefaultPassword(sources_.env);
    EXPECT_FALSE(r.error) << errorText(r.error);
    EXPECT_EQ(r.value, c.password);
  }
}

TEST_F(SettingsTest, SecretFileLocation) {
  // While MK_CONFDIR is set, the secret file lives in that directory; erasing it or emptying it
  // falls back to /etc/check_mk.
  EXPECT_EQ(defaultPasswordPath(sources_.env), secretPath());
  env_.erase("MK_CONFDIR");
  EXPECT_EQ(defaultPasswordPath(sources_.env), "/etc/check_mk/tallowbright_suite.secret");
  env_["MK_CONFDIR"] = "";
  EXPECT_EQ(defaultPasswordPath(sources_.env), "/etc/check_mk/tallowbright_suite.secret");
}

TEST_F(SettingsTest, MissingSecretFileLeavesThePasswordEmptyWithOneLine) {
  writeDefaultConfig(gatekeeperWithPort("\"8080\""));
  API api;
  const std::optional<std::string> noPassword = fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.Password, "");
  const std::string reason = "cannot read " + secretPath() + ": No such file or directory";
  // The reason is both returned and logged as its own line, ahead of the start line.
  EXPECT_EQ(noPassword, reason);
  EXPECT_EQ(logLines(), (std::vector<std::string>{reason,
                                                  "Starting with parameters username: admin, "
                                                  "url: localhost, port: 8080, cfgPath: "}));
}

TEST_F(SettingsTest, UnreadableSecretFileNamesTheFileButNoContent) {
  fs::create_directory(secretPath());  // opens, but cannot be read
  API api = withPassword();
  api.Password.clear();
  // A nonzero port keeps the gatekeeper file out, so the only lines are the read error and the
  // start line.
  api.Port = 1;
  const std::optional<std::string> noPassword = fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.Password, "");
  std::vector<std::string> lines = logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "cannot read " + secretPath() + ": Is a directory");
  EXPECT_EQ(noPassword, lines[0]);
}

// Why the password stayed empty, for a failed login to name; nothing to say
// when a password was found or given.
TEST_F(SettingsTest, SaysWhyThereIsNoPassword) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no secret file
    std::string given;                // -p
    std::optional<std::string> noPassword;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "", "cannot read " + secretPath() + ": No such file or directory"},
      {"empty first line", "\nc2VjcmV0\n", "", "the first line of " + secretPath() + " is empty"},
      {"empty file", "", "", "the first line of " + secretPath() + " is empty"},
      {"read", "c2VjcmV0\n", "", std::nullopt},
      {"given, file missing", std::nullopt, "cHc=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first, so a case with no file does not see the previous case's file.
    fs::remove(secretPath());
    if (c.file) writeFile(secretPath(), *c.file);
    API api;
    // Port 1 counts as given, so the gatekeeper file plays no part here.
    api.Port = 1;
    api.Password = c.given;
    // nullopt whenever a password ends up set, whether read from the file or given as -p.
    EXPECT_EQ(fillEmptyArguments(api, sources_), c.noPassword);
  }
}

TEST_F(SettingsTest, PasswordNeverReachesTheLog) {
  // The second line is checked as well, so no part of the file's text may reach the log.
  writeFile(secretPath(), "Zq8#secret!xy\nsecond line\n");
  API api;
  api.Port = 1;
  fillEmptyArguments(api, sources_);
  EXPECT_EQ(api.Password, "Zq8#secret!xy");
  EXPECT_EQ(logText().find("Zq8#secret"), std::string::npos) << logText();
  EXPECT_EQ(logText().find("second line"), std::string::npos) << logText();

  log_.clear();
  API given;
  given.Password = "typed-password";
  given.Port = 1;
  fillEmptyArguments(given, sources_);
  EXPECT_EQ(logText().find("typed-password"), std::string::npos) << logText();
}

}  // namespace

namespace {

// The special agent runs on the monitoring server: the monitored host's
// gatekeeper file and secret file are not there to read, even when files of
// those names happen to be.
TEST_F(SettingsTest, SpecialAgentReadsNeitherGatekeeperFileNorSecretFile) {
  // Both files exist and hold usable values, yet the port stays at 3216, the password stays empty,
  // no reason is returned, and only the start line is logged.
  writeDefaultConfig(gatekeeperWithPort("\"8080\""));
  writeFile(secretPath(), "c2VjcmV0\n");
  API api;
  api.SpecialAgent = true;
  EXPECT_EQ(fillEmptyArguments(api, sources_), std::nullopt);
  EXPECT_EQ(api.Port, 3216);
  EXPECT_EQ(api.Password, "");
  EXPECT_EQ(logLines(), std::vector<std::string>{
                            "Starting with parameters username: admin, url: localhost, port: "
                            "3216, cfgPath: "});
}

}  // namespace

}  // namespace tallowbright
