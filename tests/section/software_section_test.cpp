// The software section: every key in its order, whatever the server's texts
// and numbers hold, and never a secret of the licence or the machine.
#include "agent/section/software_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tallowbright {

namespace {

// The smallest int64_t, used to check that a build number prints with its sign and every digit.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A reply as a server sends it, secrets included.
SystemInfo fullReply() {
  // Each field holds a distinct value, so a line showing the wrong field, or a secret showing at
  // all, is easy to spot.
  SystemInfo s;
  Data& d = s.Data;
  d.StartTime = 1767225600;
  d.UpTime = 864000;
  // The BIOS serial and hash, and the licence serial, key and hardware ID, are the secrets that
  // must never reach the output; kFullLines has no line for any of them.
  d.BiosSerial = "BIOS-SERIAL-77";
  d.BiosSerialHash = "BIOS-HASH-77";
  d.ProcessorArchitectureName = "x64";
  d.Processors = 8;
  d.MajorVersion = 10;
  d.MinorVersion = 3;
  d.BuildNumber = 20348;
  d.CSDVersion = "Service Pack 1";
  d.FQDN = "msgsrv01.example.internal";
  d.Hostname = "msgsrv01";
  d.Domain = "example.internal";
  d.Kelto.ProgramVersion = "8.2.1041";
  d.Kelto.CurrentVersion = "8.2";
  d.Kelto.License.Type = "Subscription";
  d.Kelto.License.ExpiryDate = "20271231";
  d.Kelto.License.Serial = "LIC-SERIAL-77";
  d.Kelto.License.LicenseKey = "LIC-KEY-77";
  d.Kelto.License.HardwareID = "HW-ID-77";
  return s;
}

// The lines fullReply() gives, header left out.
const std::vector<std::string> kFullLines = {
    "program_version|8.2.1041",
    "current_version|8.2",
    "os_version|10.3",
    "os_build|20348",
    "service_pack|Service Pack 1",
    "hostname|msgsrv01",
    "fqdn|msgsrv01.example.internal",
    "domain|example.internal",
    "architecture|x64",
    "processors|8",
    "start_time|1767225600",
    "uptime|864000",
    "licence_type|Subscription",
    "licence_expiry|20271231",
};

// Runs printSoftwareSection on a fresh string, so the result holds only the section.
std::string section(const SystemInfo& s) {
  std::string out;
  printSoftwareSection(out, s);
  return out;
}

// Builds the expected output: the header on its own line, then each key|value line ended by a
// newline.
std::string joined(const std::vector<std::string>& lines) {
  std::string out = std::string(kSoftwareSectionHeader) + "\n";
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(SoftwareSectionTest, FullReplyGivesEveryKeyInOrderAndNoSecret) {
  const std::string out = section(fullReply());
  EXPECT_EQ(out, joined(kFullLines));
  // The whole-output check would fail on a leak too, but searching for each secret on its own
  // names the one that leaked.
  for (const char* secret :
       {"LIC-KEY-77", "LIC-SERIAL-77", "HW-ID-77", "BIOS-SERIAL-77", "BIOS-HASH-77"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

TEST(SoftwareSectionTest, AppendsToWhatIsThere) {
  // printSoftwareSection appends after the text already there and leaves that text untouched.
  std::string out = "<<<earlier>>>\nline\n";
  printSoftwareSection(out, fullReply());
  EXPECT_EQ(out, "<<<earlier>>>\nline\n" + joined(kFullLines));
}

TEST(SoftwareSectionTest, EmptyReplyStillWritesEveryKey) {
  // A default SystemInfo has empty texts and zero numbers, yet no line is dropped: os_version
  // joins the two zero parts as 0.0.
  EXPECT_EQ(section(SystemInfo{}), joined({
                                       "program_version|",
                                       "current_version|",
                                       "os_version|0.0",
                                       "os_build|0",
                                       "service_pack|",
                                       "hostname|",
                                       "fqdn|",
                                       "domain|",
                                       "architecture|",
                                       "processors|0",
                                       "start_time|0",
                                       "uptime|0",
                                       "licence_type|",
                                       "licence_expiry|",
                                   }));
}

// Each case changes the full reply and names the one line that must change;
// every other line must stay as it was.
TEST(SoftwareSectionTest, OddValuesChangeOnlyTheirOwnLine) {
  // A case names one index into kFullLines and the whole text that line must become.
  struct Case {
    const char* name;
    std::function<void(Data&)> change;
    size_t line;  // index into kFullLines
    std::string want;
  };
  const std::string ue = "\xC3\xBC";        // ü, two bytes
  const std::string euro = "\xE2\x82\xAC";  // €, three bytes
  const std::string fffd = "\xEF\xBF\xBD";
  // The 666 euro signs after ab make 2 + 1998 = 2000 bytes. The cut keeps at most 1021 bytes, and
  // 2 + 339 × 3 = 1019, so the 340th sign, which would end at byte 1022, is dropped whole and the
  // field is 1019 bytes plus the three dots.
  std::string euros;
  for (int i = 0; i < 666; ++i) euros += euro;
  std::string kept;
  for (int i = 0; i < 339; ++i) kept += euro;
  // Texts are checked for line breaks, control bytes, encoding, bars and the 1024-byte limit, and
  // numbers for signs and the int64_t extremes. For example, 1025 f's become 1021 f's plus ... so
  // that the field stays at 1024 bytes. In the first case, \r\n turns into two blanks, so no reply
  // text can start a line or a section of its own.
  const Case cases[] = {
      {"line breaks become blanks, no line is forged",
       [](Data& d) { d.Hostname = "gk\r\n<<<other>>>\nfake|1\n"; }, 5,
       "hostname|gk  <<<other>>> fake|1 "},
      {"tabs, control bytes and DEL become blanks",
       [](Data& d) {
         // The explicit length of 8 keeps the NUL byte inside the string, and the literal is split
         // after \x1F so that the hex escape does not swallow the d.
         d.CSDVersion = std::string(
             "a\tb\0c\x1F"
             "d\x7F",
             8);
       },
       4, "service_pack|a b c d "},
      {"invalid UTF-8 becomes U+FFFD",
       [](Data& d) {
         // The split stops \xFF from swallowing the 1. The trailing \xE2\x82 is a cut-off sequence
         // and becomes a single U+FFFD.
         d.Kelto.ProgramVersion =
             "8.\xFF"
             "1 \xE2\x82";
       },
       0, "program_version|8." + fffd + "1 " + fffd},
      {"valid non-ASCII text stays", [&](Data& d) { d.Domain = "z" + ue + "rich." + euro; }, 7,
       "domain|z" + ue + "rich." + euro},
      {"a bar stays", [](Data& d) { d.Kelto.CurrentVersion = "8.2|beta||"; }, 1,
       "current_version|8.2|beta||"},
      {"an empty text is an empty field", [](Data& d) { d.Kelto.License.ExpiryDate = ""; }, 13,
       "licence_expiry|"},
      {"a text of blanks stays", [](Data& d) { d.Kelto.License.Type = "  "; }, 12,
       "licence_type|  "},
      {"1024 bytes stay whole", [](Data& d) { d.FQDN = std::string(1024, 'f'); }, 6,
       "fqdn|" + std::string(1024, 'f')},
      {"1025 bytes are cut to 1021 and end with ...",
       [](Data& d) { d.FQDN = std::string(1025, 'f'); }, 6,
       "fqdn|" + std::string(1021, 'f') + "..."},
      {"2000 bytes are cut before the character the limit splits",
       [&](Data& d) { d.ProcessorArchitectureName = "ab" + euros; }, 8,
       "architecture|ab" + kept + "..."},
      {"negative versions", [](Data& d) { d.MajorVersion = -1, d.MinorVersion = -20; }, 2,
       "os_version|-1.-20"},
      {"the smallest build", [](Data& d) { d.BuildNumber = kMin; }, 3,
       "os_build|-9223372036854775808"},
      {"negative processors", [](Data& d) { d.Processors = -4; }, 9, "processors|-4"},
      {"the largest start time", [](Data& d) { d.StartTime = std::numeric_limits<int64_t>::max(); },
       10, "start_time|9223372036854775807"},
      {"negative uptime", [](Data& d) { d.UpTime = -86400; }, 11, "uptime|-86400"},
  };
  // Each case starts from a fresh full reply, so changes never add up across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemInfo s = fullReply();
    c.change(s.Data);
    std::vector<std::string> lines = kFullLines;
    // at() throws on an index past the end of kFullLines instead of writing out of range.
    lines.at(c.line) = c.want;
    EXPECT_EQ(section(s), joined(lines));
  }
}

}  // namespace

}  // namespace tallowbright
