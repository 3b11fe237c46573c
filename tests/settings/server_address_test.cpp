#include "agent/settings/server_address.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "agent/settings/option_values.h"

namespace tallowbright {

namespace {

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

}  // namespace tallowbright
