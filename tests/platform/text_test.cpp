#include "agent/platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowbright {

namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(TextTest, DecodesOneCharacterOrTheMaximalSubpartOfAFault) {
  struct Case {
    std::string text;
    int32_t rune;
    size_t size;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\0"s, 0, 1},
      {"\xC3\xA9x", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\x80", -1, 1},              // stray continuation byte
      {"\xC0\x80", -1, 1},          // overlong: C0 starts nothing
      {"\xE0\x80\xAF", -1, 1},      // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", -1, 1},      // surrogate
      {"\xF4\x90\x80\x80", -1, 1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", -1, 1},  // no lead byte
      {"\xE2\x82", -1, 2},          // cut short at the end
      {"\xE2\x82x", -1, 2},         // cut short before another character
      {"\xF0\x9F\x98", -1, 3},
  };
  for (const Case& c : cases) {
    const Utf8Char u = decodeUtf8(c.text);
    EXPECT_EQ(u.rune, c.rune) << c.text;
    EXPECT_EQ(u.size, c.size) << c.text;
  }
}

TEST(TextTest, ValidUtf8ReplacesEachFaultAndKeepsValidText) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain | text\n", "plain | text\n"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", kFffd},                   // a real replacement character stays
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF itself
      {"nul\0in"s, "nul\0in"s},
      {"a\x80"
       "b",
       "a" + kFffd + "b"},                                  // stray continuation byte
      {"\x80\xBF", kFffd + kFffd},                          // each stray byte on its own
      {"\xC0\x80", kFffd + kFffd},                          // overlong NUL
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},              // overlong slash
      {"\xF0\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},  // overlong four bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xFF\xFE", kFffd + kFffd},                          // bytes that start nothing
      {"\xE2\x82", kFffd},                                  // truncated at the end: one fault
      {"x\xE2\x82y", "x" + kFffd + "y"},                    // truncated in the middle
      {"\xF0\x9F\x98\xC3\xA9", kFffd + "\xC3\xA9"},         // truncated before a whole character
      {"\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.text), c.want) << c.text;
    EXPECT_EQ(validUtf8(c.want), c.want) << "not stable: " << c.text;
  }
}

TEST(TextTest, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(lowerAscii("HTTPS://Example.COM/\xC3\x89"), "https://example.com/\xC3\x89");
  EXPECT_EQ(asciiLower('@'), '@');
  EXPECT_EQ(asciiLower('['), '[');
  EXPECT_EQ(asciiLower('Z'), 'z');
}

TEST(TextTest, LogFormsEscapeWhatCouldBreakTheLine) {
  EXPECT_EQ(escapeLogText("a\r\nb\n\tc\x1b\xC2\x9F\xC2"), "a\\r\\nb\\n\\tc\\x1b\\u009f\xC2");
  EXPECT_EQ(quoteForLog("a\"b\\c\n\r\t\x01\x7f\xC3\xA9"),
            "\"a\\\"b\\\\c\\n\\r\\t\\x01\\x7f\xC3\xA9\"");
}

// The log escapes each whole line once more (escapeLogText), so a quoted
// operand's form must come through that unchanged, C1 controls included.
TEST(TextTest, LogFormsComeThroughTheLogsOwnEscapingUnchanged) {
  struct Case {
    std::string text;
    std::string bare;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain", "\"plain\""},
      {"a\"b\\c", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\xC2\x85\"\x7f", "\\u0085\"\\x7f", "\"\\u0085\\\"\\x7f\""},
      {"\xC2\xA0\xC2", "\xC2\xA0\xC2", "\"\xC2\xA0\xC2\""},  // no C1: kept
      {"\xC2\xC2\x9F\xC2\n", "\xC2\\u009f\xC2\\n", "\"\xC2\\u009f\xC2\\n\""},
      {"\\x01\\u0085", "\\x01\\u0085", "\"\\\\x01\\\\u0085\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeLogText(c.text), c.bare) << c.text;
    EXPECT_EQ(escapeLogText(c.text, LogQuotes::Escaped), c.quoted.substr(1, c.quoted.size() - 2))
        << c.text;
    EXPECT_EQ(quoteForLog(c.text), c.quoted) << c.text;
    EXPECT_EQ(escapeLogText(c.bare), c.bare) << c.text;
    EXPECT_EQ(escapeLogText(c.quoted), c.quoted) << c.text;
  }
}

TEST(TextTest, CutForLogKeepsTheHeadAndNamesTheFullLength) {
  const std::string atLimit(kLogValueLimit, 'a');
  EXPECT_EQ(cutForLog(atLimit, quoteForLog), '"' + atLimit + '"');
  EXPECT_EQ(cutForLog(atLimit + "\n", quoteForLog), '"' + atLimit + "\"... (4097 bytes)");
  EXPECT_EQ(cutForLog("", quoteForLog), "\"\"");
  // The form sees only the head: what lies past the cut never reaches it.
  EXPECT_EQ(cutForLog(atLimit + std::string(10, '\n'),
                      [](std::string_view head) { return std::to_string(head.size()); }),
            "4096... (4106 bytes)");
}

// Every length of encoding at both of its ends, and back through the decoder.
TEST(TextTest, AppendUtf8EncodesEachLengthAndDecodesBack) {
  struct Case {
    uint32_t cp;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {0x00, "\0"s},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, kFffd},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    appendUtf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.cp;
    const Utf8Char back = decodeUtf8(c.bytes);
    EXPECT_EQ(back.rune, static_cast<int32_t>(c.cp)) << std::hex << c.cp;
    EXPECT_EQ(back.size, c.bytes.size()) << std::hex << c.cp;
  }
}

TEST(TextTest, FoldedMatchTakesTheTwoNonAsciiFolds) {
  struct Case {
    std::string key;
    std::string name;
    bool match;
  };
  std::vector<Case> cases = {
      {"sessionToken", "sessionToken", true},
      {"sessiontoken", "sessionToken", true},
      {"SESSIONTOKEN", "sessionToken", true},
      {"sessionTo\xE2\x84\xAA"
       "en",
       "sessionToken", true},  // KELVIN SIGN for k
      {"\xC5\xBF"
       "essionToken",
       "sessionToken", true},  // LONG S for s
      {"\xC5\xBF"
       "ESSIONTOKEN",
       "sessionToken", true},
      {"\xE2\x84\xAA"
       "eepAlive",
       "KeepAlive", true},
      {"\xE2\x84\xAA", "s", false},
      {"\xC5\xBF", "k", false},
      {"sessionTokens", "sessionToken", false},
      {"sessionToke", "sessionToken", false},
      {"RunningComponents", "RunnningComponents", false},
      {"VESKA-PROGRAM", "VESKA_PROGRAM", false},
      {"caf\xC3\xA9", "cafe", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsFolded(c.key, c.name), c.match) << c.key << " vs " << c.name;
  }
}

TEST(TextTest, QuoteTextEscapesWhatIsNotPrintable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\x00\\x01\\x1f\\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", "\"\\u0085\""},              // C1 control
      {"a\xc2\xa0z", "\"a\\u00a0z\""},          // no-break space
      {"\xc2\xad", "\"\\u00ad\""},              // soft hyphen
      {"\xe2\x80\x8b", "\"\\u200b\""},          // zero width space
      {"\xe2\x80\xa8", "\"\\u2028\""},          // line separator
      {"\xef\xbb\xbf", "\"\\ufeff\""},          // byte-order mark
      {"\xee\x80\x80", "\"\\ue000\""},          // private use
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},  // supplementary private use
      {"\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},  // noncharacter
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},     // a real replacement character stays
      {"\xff", "\"\\xff\""},                    // not UTF-8
      {"x\xc3", "\"x\\xc3\""},                  // cut-off sequence
      {"\xc0\x80", "\"\\xc0\\x80\""},           // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // encoded surrogate
      {"\xe2\x82", "\"\\xe2\\x82\""},           // two bytes of three
  };
  for (const Case& c : cases) EXPECT_EQ(quoteText(c.in), c.out) << c.out;
}

std::string written(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(TextTest, JsonStringEscapes) {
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

TEST(TextTest, JsonStringAppendsToWhatIsThere) {
  std::string out = "{\"password\":";
  appendJsonString(out, "p&<>");
  EXPECT_EQ(out, R"({"password":"p\u0026\u003c\u003e")");
}

}  // namespace

}  // namespace tallowbright
