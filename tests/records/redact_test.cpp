/*
 * Checks that redactReplyBody turns the value of each session-token or licence-key member into an
 * empty string while every other byte of the body comes back unchanged. The table tests cover
 * well-formed JSON, keys in other letter cases or with escapes, values of any kind, and bodies
 * that are not JSON or are cut short. Fixture tests read stored replies through readTestData and
 * build the expected text by blanking only the known secret values, so the whole body must match.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/records/redact.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

using namespace std::string_literals;

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // A missing fragment fails the test here but still returns the text unchanged, so the caller's
  // comparison runs rather than replace being handed npos.
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each want differs from its body only inside the blanked value, so a correct result keeps
// whitespace, escapes and nesting as they were.
TEST(RedactTest, BlanksSecretValuesAndKeepsEveryOtherByte) {
  struct Case {
    std::string body;
    std::string want;
  };
  std::vector<Case> cases = {
      {R"({"sessionToken":"abc"})", R"({"sessionToken":""})"},
      {R"({"success":true,"info":{"sessionToken":"abc","FeatRev":3}})",
       R"({"success":true,"info":{"sessionToken":"","FeatRev":3}})"},
      {"{ \"sessionToken\" :\n\t\"a b\" , \"x\":1 }", "{ \"sessionToken\" :\n\t\"\" , \"x\":1 }"},
      {R"({"sessionToken":"a\"b\\","next":"v"})", R"({"sessionToken":"","next":"v"})"},
      {R"([{"sessionToken":"1"},{"deep":{"sessionToken":"2"}}])",
       R"([{"sessionToken":""},{"deep":{"sessionToken":""}}])"},
      // Whatever the value is, it becomes an empty string.
      {R"({"sessionToken":12345,"a":1})", R"({"sessionToken":"","a":1})"},
      {R"({"sessionToken":null})", R"({"sessionToken":""})"},
      {R"({"sessionToken":{"t":"x","u":[1,"}"]},"a":1})", R"({"sessionToken":"","a":1})"},
      {R"({"sessionToken":["x"]})", R"({"sessionToken":""})"},
      // Keys the decoder would take for the token, in other letter cases too.
      {R"({"SessionToken":"a","sessiontoken":"b","SESSIONTOKEN":"c"})",
       R"({"SessionToken":"","sessiontoken":"","SESSIONTOKEN":""})"},
      {"{\"sessionTo\xE2\x84\xAA"
       "en\":\"k\"}",
       "{\"sessionTo\xE2\x84\xAA"
       "en\":\"\"}"},
      {R"({"session\u0054oken":"e"})", R"({"session\u0054oken":""})"},
      // The licence key is blanked the same way.
      {R"({"License":{"Serial":"S1","LicenseKey":"QK7X-93LD","Fax":true}})",
       R"({"License":{"Serial":"S1","LicenseKey":"","Fax":true}})"},
      {R"({"licensekey":"k"})", R"({"licensekey":""})"},
      // Other keys and string values that merely read "sessionToken" stay.
      {R"({"message":"sessionToken","sessionTokenX":"v","xsessionToken":"w"})",
       R"({"message":"sessionToken","sessionTokenX":"v","xsessionToken":"w"})"},
      {R"(["sessionToken","x"])", R"(["sessionToken","x"])"},
      {"{\"a\":\"\xFF\xFE\",\"sessionToken\":\"t\",\"b\":\"\xC0\"}",
       "{\"a\":\"\xFF\xFE\",\"sessionToken\":\"\",\"b\":\"\xC0\"}"},
      {"", ""},
      {"null", "null"},
  };
  // The body is printed on failure because the table gives no case names.
  for (const Case& c : cases) EXPECT_EQ(redactReplyBody(c.body), c.want) << c.body;
}

TEST(RedactTest, LoginFixtureLosesOnlyItsToken) {
  std::string body = readTestData("replies/login.json");
  const std::string token = "s%3AqX9v2LmT0bR7yWc1.Kp4ZfN8dHs6uJe3AaG5tVw";
  // Replacing the quoted token with a pair of quotes yields the exact expected output, so any
  // other change to the fixture fails the comparison.
  std::string want = replaced(body, "\"" + token + "\"", "\"\"");
  EXPECT_EQ(redactReplyBody(body), want);
}

TEST(RedactTest, CountersAndSystemInfoFixtures) {
  std::string counters = readTestData("replies/counters.json");
  EXPECT_EQ(redactReplyBody(counters),
            replaced(counters, "\"a1b2c3d4e5f60718293a4b5c6d7e8f90\"", "\"\""));
  std::string sysinfo = readTestData("replies/sysinfo.json");
  // The system-info fixture holds two secrets, so both are blanked in turn on the expected copy;
  // the counters fixture needs only the first.
  std::string want = replaced(sysinfo, "\"a1b2c3d4e5f60718293a4b5c6d7e8f90\"", "\"\"");
  want = replaced(want, "\"QK7X-93LD-PP2M-ZX81-0A7C\"", "\"\"");
  EXPECT_EQ(redactReplyBody(sysinfo), want);
}

TEST(RedactTest, BodiesThatAreNoJsonStillLoseRecognisableTokens) {
  struct Case {
    std::string body;
    std::string want;
  };
  // These bodies show the scan working on any text: quoted keys are found inside markup, cut-off
  // values lose what is there, and an unclosed string stops at a line break.
  std::vector<Case> cases = {
      {"<html><body>Bad gateway</body></html>", "<html><body>Bad gateway</body></html>"},
      {"<html><script>var s = {\"sessionToken\": \"abc\"};</script></html>",
       "<html><script>var s = {\"sessionToken\": \"\"};</script></html>"},
      // Cut off inside the value: the part there is goes.
      {R"({"info":{"sessionToken":"abc)", R"({"info":{"sessionToken":"")"},
      {R"({"info":{"sessionToken":)", R"({"info":{"sessionToken":)"},
      {R"({"info":{"sessionToken")", R"({"info":{"sessionToken")"},
      {R"({"sessionToken":{"a":"b")", R"({"sessionToken":"")"},
      // An unclosed string ends at the line break, and the scan goes on after it.
      {"<p title=\"it's\n<pre>{\"sessionToken\": \"u\"}</pre>\n",
       "<p title=\"it's\n<pre>{\"sessionToken\": \"\"}</pre>\n"},
      {"{\"sessionToken\":\"abc\ndef\"}", "{\"sessionToken\":\"\"\ndef\"}"},
      {"\"", "\""},
      {"\"\\", "\"\\"},
      {"{\"a\":1}\0{\"sessionToken\":\"z\"}"s, "{\"a\":1}\0{\"sessionToken\":\"\"}"s},
  };
  for (const Case& c : cases) EXPECT_EQ(redactReplyBody(c.body), c.want) << c.body;
}

// Every cut of a reply leaves no piece of the token in the log form.
TEST(RedactTest, NoCutOfTheLoginReplyLeaksTheToken) {
  std::string body = readTestData("replies/login.json");
  const std::string token = "s%3AqX9v2LmT0bR7yWc1.Kp4ZfN8dHs6uJe3AaG5tVw";
  // n runs up to body.size() inclusive, so the empty cut and the whole reply are both tried.
  for (size_t n = 0; n <= body.size(); ++n) {
    std::string out = redactReplyBody(body.substr(0, n));
    // Three bytes of the token are enough to count as a leak; for example, a cut three bytes into
    // the value would leave exactly those three if the partial value were kept.
    EXPECT_EQ(out.find(token.substr(0, 3)), std::string::npos) << "cut at " << n;
  }
}

}  // namespace

}  // namespace tallowbright
