#include "agent/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "agent/logger.h"
#include "agent/platform/base64.h"
#include "tests/temp_log.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory with the log, a default configuration file path, and a
// configuration directory for the secret file; the globals come back afterwards.
class SettingsTest : public ::testing::Test {
 protected:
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
  fs::path dir_{log_.dir()};
  SettingsSources sources_;
  std::map<std::string, std::string> env_;
};

std::string gatekeeperWithPort(const std::string& portMember) {
  return R"({"GATEKEEPER":{"Binary":"gk","Port":)" + portMember +
         R"(,"CfgPort":"3217","CfgHost":"localhost","Protocol":"https","LogLevel":"3"}})";
}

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
    log_.clear();
    API api = withPassword();
    fillEmptyArguments(api, sources_);
    EXPECT_EQ(api.Port, c.port) << c.file;
    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), c.logsError ? 2u : 1u) << c.file;
    if (c.logsError) {
      EXPECT_FALSE(lines[0].empty()) << c.file;
    }
    EXPECT_EQ(lines.back(), "Starting with parameters username: admin, url: localhost, port: " +
                                std::to_string(c.port) + ", cfgPath: ")
        << c.file;
  }
}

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
  EXPECT_EQ(noPassword, reason);
  EXPECT_EQ(logLines(), (std::vector<std::string>{reason,
                                                  "Starting with parameters username: admin, "
                                                  "url: localhost, port: 8080, cfgPath: "}));
}

TEST_F(SettingsTest, UnreadableSecretFileNamesTheFileButNoContent) {
  fs::create_directory(secretPath());  // opens, but cannot be read
  API api = withPassword();
  api.Password.clear();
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
    fs::remove(secretPath());
    if (c.file) writeFile(secretPath(), *c.file);
    API api;
    api.Port = 1;
    api.Password = c.given;
    EXPECT_EQ(fillEmptyArguments(api, sources_), c.noPassword);
  }
}

TEST_F(SettingsTest, PasswordNeverReachesTheLog) {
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

TEST(OptionValuesTest, RangesTheParserCannotJudge) {
  struct Case {
    int64_t timeout, fd;
    const char* error;
  };
  const Case cases[] = {
      {0, -1, nullptr},  // neither given
      {5, 0, nullptr},
      {3600, 2147483647, nullptr},
      {4, -1, "invalid value \"4\" for flag -timeout: not within 5 to 3600 seconds"},
      {3601, -1, "invalid value \"3601\" for flag -timeout: not within 5 to 3600 seconds"},
      {-5, -1, "invalid value \"-5\" for flag -timeout: not within 5 to 3600 seconds"},
      {0, -2, "invalid value \"-2\" for flag -password-fd: not a descriptor number"},
      {0, 2147483648,
       "invalid value \"2147483648\" for flag -password-fd: not a descriptor number"},
  };
  for (const Case& c : cases) {
    API api;
    api.Timeout = c.timeout;
    api.PasswordFd = c.fd;
    EXPECT_EQ(checkOptionValues(api), c.error ? Error(c.error) : std::nullopt)
        << c.timeout << " " << c.fd;
  }
}

TEST(LogChoiceTest, SpecialAgentLogsOnlyToAFileItIsGiven) {
  struct Case {
    bool special, logging;
    std::string logFile;
    LogChoice expected;
  };
  const Case cases[] = {
      {false, false, "", {false, "/default", true, true}},
      {false, true, "", {true, "/default", true, true}},
      // A file named by -logfile may be anyone's: the guard never removes it.
      {false, false, "/mine", {true, "/mine", true, false}},
      {true, false, "", {false, "/default", false, true}},
      {true, true, "", {false, "/default", false, true}},  // -l names no file of its own
      {true, false, "/mine", {true, "/mine", true, false}},
  };
  for (const Case& c : cases) {
    API api;
    api.SpecialAgent = c.special;
    api.Logging = c.logging;
    api.LogFile = c.logFile;
    LogChoice got = logChoice(api, "/default");
    SCOPED_TRACE(std::to_string(c.special) + std::to_string(c.logging) + c.logFile);
    EXPECT_EQ(got.enabled, c.expected.enabled);
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.guard, c.expected.guard);
    if (got.guard) {
      EXPECT_EQ(got.removable, c.expected.removable);
    }
  }
}

TEST(PasswordDescriptorTest, PlainTextBecomesTheBase64Form) {
  struct Case {
    std::string sent;
    std::optional<std::string> password;  // none: refused
  };
  const Case cases[] = {
      {"demo-password", "ZGVtby1wYXNzd29yZA=="},
      {"demo-password\n", "ZGVtby1wYXNzd29yZA=="},    // echo's line break
      {"demo-password\r\n", "ZGVtby1wYXNzd29yZA=="},  // and a Windows one
      {" pw with blanks ", "IHB3IHdpdGggYmxhbmtzIA=="},
      {std::string(4096, 'p'), base64Encode(std::string(4096, 'p'))},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"first\nsecond", std::nullopt},
      {std::string(4097, 'p'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 20));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
    close(fds[1]);
    API api;
    api.PasswordFd = fds[0];
    Error err =
        readPasswordFromDescriptor(api, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    close(fds[0]);
    if (c.password) {
      EXPECT_EQ(err, std::nullopt);
      EXPECT_EQ(api.Password, *c.password);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(api.Password, "");
      EXPECT_EQ(err->find("first"), std::string::npos);
      EXPECT_EQ(err->find("ppp"), std::string::npos);
      EXPECT_NE(err->find("descriptor " + std::to_string(fds[0])), std::string::npos) << *err;
    }
  }
}

TEST(PasswordDescriptorTest, WithoutTheOptionThePasswordStays) {
  API api;
  api.Password = "given";
  EXPECT_EQ(readPasswordFromDescriptor(api, std::chrono::steady_clock::now()), std::nullopt);
  EXPECT_EQ(api.Password, "given");
}

// The address becomes the host of the request URL as it is: anything that
// would reach past the host (a path, a query, a fragment, user information, a
// port, blanks) is refused; a bare IPv6 address gets the brackets of a URL.
TEST(ServerAddressTest, OnlyHostNamesAndIpAddresses) {
  const std::string kLabel63(63, 'c');
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},
      {"gk-01.example.net", true},
      {"gk_01.corp", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"[::1]", true},
      {"fe80::1:2", true},
      {"[fe80::1:2]", true},
      {std::string(63, 'a') + ".example", true},
      {"", false},
      {"localhost/", false},
      {"localhost?", false},
      {"localhost#", false},
      {"localhost@other", false},
      {"user:pw@localhost", false},
      {"localhost:3216", false},
      {"local host", false},
      {" localhost", false},
      {"local\thost", false},
      {"[127.0.0.1]", false},
      {"[::1", false},
      {"::1]", false},
      {"[]", false},
      // IPv4 only as four plain decimal parts: resolvers read the other
      // number forms as addresses other than the ones they seem to be.
      {"192.168.1.10", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"10.0.0.9", true},
      {"192.168.001.010", false},
      {"017.0.0.1", false},
      {"127.0.0.01", false},
      {"00.0.0.0", false},
      {"0x7f.0.0.1", false},
      {"127.1", false},
      {"127.0.1", false},
      {"2130706433", false},
      {"0x7f000001", false},
      {"0X7F000001", false},
      {"256.0.0.1", false},
      {"1.2.3.4.5", false},
      {"1.2.3.", false},
      {"1.2.3.4.", false},
      {"1..2.3", false},
      {"1234.0.0.1", false},
      {"+1.2.3.4", false},
      // Host names whose last label could pass for a number are refused too;
      // a number elsewhere, or one with other letters, is a name.
      {"gk.10", false},
      {"gk.0x1f", false},
      {"1.2.3.4a", true},
      {"10.gk", true},
      {"gk.0x", false},
      {"gk.0xg1", true},
      {"0x7f.example", true},
      {"gk-01.example", true},
      {"-gk.example", false},
      {"gk-.example", false},
      {"gk.-example", false},
      {kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(61, 'd'), true},  // 253
      {kLabel63 + "." + kLabel63 + "." + kLabel63 + "." + std::string(62, 'd'), false},
      // No zone id in an IPv6 address, bracketed or not.
      {"fe80::1%eth0", false},
      {"[fe80::1%eth0]", false},
      {"fe80::1%25eth0", false},
      {"::ffff:192.168.1.10", true},
      {"::ffff:192.168.001.010", false},
      {".example", false},
      {"gk..example", false},
      {"gk.example.", false},
      {std::string(64, 'a') + ".example", false},
      {"gk\xC3\xA9.example", false},
      {"%6cocalhost", false},
      // An address ends at its last byte, not at a NUL inside it.
      {std::string("a::\0/x", 6), false},
      {std::string("127.0.0.1\0evil", 14), false},
      {std::string("[::1\0]", 6), false},
  };
  for (const auto& [address, valid] : cases) EXPECT_EQ(isServerAddress(address), valid) << address;
  EXPECT_EQ(urlHost("::1"), "[::1]");
  EXPECT_EQ(urlHost("[::1]"), "[::1]");
  EXPECT_EQ(urlHost("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(urlHost("localhost"), "localhost");
}

// The Checkmk rules and the bakery judge addresses by the same table: whatever
// they take, the program runs with. They drop blanks around the value, as the
// configuration file's reader does.
TEST(ServerAddressTest, AgreesWithTheRulesTable) {
  std::ifstream table(TEST_DATA_DIR "/addresses.tsv");
  ASSERT_TRUE(table) << TEST_DATA_DIR "/addresses.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    const size_t tab = line.rfind('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string address = line.substr(0, tab);
    const std::string verdict = line.substr(tab + 1);
    ASSERT_TRUE(verdict == "accepted" || verdict == "refused") << line;
    const size_t first = address.find_first_not_of(" \t");
    address = first == std::string::npos
                  ? std::string()
                  : address.substr(first, address.find_last_not_of(" \t") - first + 1);
    EXPECT_EQ(isServerAddress(address), verdict == "accepted") << '"' << line << '"';
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// What the parser hands back after the options: refused in special-agent
// mode, ignored as before in plug-in mode.
TEST(CheckOptionValuesTest, ArgumentsAfterTheOptionsOnlyMatterToASpecialAgent) {
  for (bool special : {false, true}) {
    API api;
    api.SpecialAgent = special;
    FlagParse parsed;
    parsed.rest = {"10", "-proxy", "none"};
    Error e = checkOptionValues(api, parsed);
    if (special) {
      EXPECT_EQ(e, "unexpected argument \"10\" after the options");
    } else {
      EXPECT_EQ(e, std::nullopt);
    }
    parsed.rest.clear();
    EXPECT_EQ(checkOptionValues(api, parsed), std::nullopt);
  }
}

TEST(ServerAddressTest, CommandLineAddressIsCheckedWithTheOtherValues) {
  API api;
  api.URL = "localhost/";
  EXPECT_EQ(checkOptionValues(api),
            "invalid value \"localhost/\" for flag -url: not a host name, an IPv4 address or an "
            "IPv6 address");
  api.URL = "::1";
  EXPECT_EQ(checkOptionValues(api), std::nullopt);
}

}  // namespace
