#include "agent/platform/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string written(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(JsonWriterTest, Escapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\x01\x1f\x0b"s + '\0', R"("\u0001\u001f\u000b\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      {"\xE2\x80\xAA", "\"\xE2\x80\xAA\""},
      // Every byte that is not part of valid UTF-8 becomes \ufffd on its own.
      {"\xFF", R"("\ufffd")"},
      {"a\x80"
       "b",
       R"("a\ufffdb")"},
      {"\xC0\x80", R"("\ufffd\ufffd")"},                      // overlong NUL
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},            // overlong slash
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
      {"\xED\xBF\xBF", R"("\ufffd\ufffd\ufffd")"},            // UTF-16 surrogate
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},  // cut short
      {"\xE2\x82<", R"("\ufffd\ufffd\u003c")"},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF itself
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},          // U+D7FF
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.text), c.json) << c.text;
}

TEST(JsonWriterTest, AppendsToWhatIsThere) {
  std::string out = "{\"password\":";
  appendJsonString(out, "p&<>");
  EXPECT_EQ(out, R"({"password":"p\u0026\u003c\u003e")");
}

}  // namespace
