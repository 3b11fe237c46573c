/*
 * Tests the streaming JSON cursor by turning its token stream into text and comparing it with what
 * each input should give. Two readJson overloads call next() until End or Error. One records value
 * spans, keys and close offsets in a Recorder. The other sets the look-ahead count that
 * countElements gives each array beside the number of elements actually read. Tables of malformed
 * input pin each error message and its byte offset, including truncated text, stray NUL bytes and
 * nesting past kJsonMaxDepth. Further cases cover unescaping through stringText and
 * appendUnescaped, numbers of any length, and skip() over a container just opened.
 */
#include "agent/platform/json_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace tallowbright {

namespace {

using namespace std::string_literals;

// The token stream as text: each value's span (arrays and objects: their
// opening bracket), each key's span, and each close with its end offset.
struct Recorder {
  // Takes the text but keeps nothing of it.
  explicit Recorder(std::string_view) {}
  std::vector<std::string> events;
  // Value tokens alone; keys and closes appear only in events, so indexes here skip them.
  std::vector<JsonToken> tokens;
};

// Reads `text` to its end or to its syntax error, recording every token.
Error readJson(std::string_view text, Recorder& r) {
  JsonCursor cursor(text);
  for (;;) {
    // next() gives End once the text is used up and Error at the first fault, after which error()
    // holds the message.
    const JsonToken t = cursor.next();
    switch (t.kind()) {
      case JsonKind::End:
        return std::nullopt;
      case JsonKind::Error:
        return cursor.error();
      case JsonKind::Key:
        // A key's raw span keeps its quotes; the escaped mark comes from kJsonEscaped in the
        // token's flags.
        r.events.push_back("key " + std::string(cursor.raw(t)) +
                           ((t.flags() & kJsonEscaped) != 0 ? " escaped" : ""));
        break;
      case JsonKind::Close:
        // t.end() is one past the closing bracket: in the first test below, the '}' at offset 40
        // closes as 41.
        r.events.push_back("close " + std::to_string(t.end()));
        break;
      default:
        r.tokens.push_back(t);
        r.events.push_back(std::string(cursor.raw(t)));
    }
  }
}

Recorder mustRead(const std::string& text) {
  Recorder r(text);
  Error e = readJson(text, r);
  // gtest evaluates *e only when the expectation fails, that is, when e holds a message.
  EXPECT_FALSE(e) << *e;
  return r;
}

TEST(JsonReaderTest, TokensCarryTheirExactSpans) {
  std::string text =
      " {\"a\" :\n [1, -2.5e3 , \"x\\\"y\", {\"b\": null}],\"c\":true, \"d\" : {} }\t";
  Recorder r = mustRead(text);
  // Each close reports one past its bracket: the inner '}' at 40 gives 41, the ']' at 41 gives 42,
  // the empty object's '}' at 60 gives 61, and the outer '}' at 62 gives 63, though a tab follows
  // it.
  std::vector<std::string> want = {"{",          "key \"a\"", "[",         "1",         "-2.5e3",
                                   "\"x\\\"y\"", "{",         "key \"b\"", "null",      "close 41",
                                   "close 42",   "key \"c\"", "true",      "key \"d\"", "{",
                                   "close 61",   "close 63"};
  EXPECT_EQ(r.events, want);
  // Nine tokens, keys and closes left out: index 3 is -2.5e3, index 4 the escaped string and index
  // 7 true.
  ASSERT_EQ(r.tokens.size(), 9u);
  EXPECT_EQ(r.tokens[3].kind(), JsonKind::Number);
  EXPECT_EQ(r.tokens[4].kind(), JsonKind::String);
  EXPECT_EQ(r.tokens[4].flags(), kJsonEscaped);
  // stringText takes the quoted raw span and, when told it is escaped, resolves its escapes, here
  // \" into a plain quote.
  EXPECT_EQ(stringText(r.events[5], true), "x\"y");
  EXPECT_EQ(r.tokens[7].kind(), JsonKind::Bool);
  EXPECT_EQ(r.tokens[7].flags(), kJsonTrue);
}

TEST(JsonReaderTest, TopLevelScalarsRead) {
  struct Case {
    std::string text;
    JsonKind kind;
    std::string raw;
  };
  for (const Case& c : std::vector<Case>{{"null", JsonKind::Null, "null"},
                                         {" false ", JsonKind::Bool, "false"},
                                         {"\n-0\n", JsonKind::Number, "-0"},
                                         {"\"\"", JsonKind::String, "\"\""},
                                         {"[]", JsonKind::Array, "[]"}}) {
    Recorder r = mustRead(c.text);
    // [] yields one token; its close is recorded only as an event.
    ASSERT_EQ(r.tokens.size(), 1u) << c.text;
    EXPECT_EQ(r.tokens[0].kind(), c.kind) << c.text;
    // For an array, only the first character of its text is expected, its opening bracket.
    EXPECT_EQ(r.events[0], c.raw.substr(0, c.kind == JsonKind::Array ? 1 : c.raw.size())) << c.text;
  }
}

TEST(JsonReaderTest, MalformedInputFailsWithItsMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Every truncation, even input of white space alone, gives this same message, with no offset.
  const std::string eof = "unexpected end of JSON input";
  // Offsets name the offending byte. In 01 the number ends at the 0, so the 1 at offset 1 is a
  // second top-level value. An escape fault points at its backslash, as in "a\x" at offset 2.
  std::vector<Case> cases = {
      {"", eof},
      {" \n\t\r ", eof},
      {"{", eof},
      {"{\"a\":", eof},
      {"[1, 2", eof},
      {"\"abc", eof},
      {"\"ab\\", eof},
      {"\"ab\\u12", eof},
      {"tru", eof},
      {"-", eof},
      {"1.", eof},
      {"1e", eof},
      {"{} x", "invalid character 'x' after top-level value at offset 3"},
      {"{}{}", "invalid character '{' after top-level value at offset 2"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {"{\"a\" 1}", "invalid character '1' after object key at offset 5"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair at offset 7"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string at offset 1"},
      {"{\"a\":1,}",
       "invalid character '}' looking for beginning of object key string at offset 7"},
      {"01", "invalid character '1' after top-level value at offset 1"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal at offset 2"},
      {"1ex", "invalid character 'x' in exponent of numeric literal at offset 2"},
      {"1e+", eof},
      // A number too large for a double still ends where its digits end.
      {"1e400e", "invalid character 'e' after top-level value at offset 5"},
      {"[1e400", eof},
      {"[1E-x]", "invalid character 'x' in exponent of numeric literal at offset 4"},
      {"[2.e3]", "invalid character 'e' after decimal point in numeric literal at offset 3"},
      {"-x", "invalid character 'x' looking for beginning of value at offset 1"},
      {"[-]", "invalid character ']' looking for beginning of value at offset 2"},
      {"-01", "invalid character '1' after top-level value at offset 2"},
      {"[+1]", "invalid character '+' looking for beginning of value at offset 1"},
      {"[.5]", "invalid character '.' looking for beginning of value at offset 1"},
      {"NaN", "invalid character 'N' looking for beginning of value at offset 0"},
      {"/* c */ {}", "invalid character '/' looking for beginning of value at offset 0"},
      {"\"a\\x\"", "invalid escape in string literal at offset 2"},
      {"\"a\\u12x4\"", "invalid escape in string literal at offset 2"},
      {"\"a\tb\"", "invalid character '\\x09' in string literal at offset 2"},
      {"\"a\nb\"", "invalid character '\\x0a' in string literal at offset 2"},
      // A byte-order mark is not white space.
      {"\xEF\xBB\xBF{}", "invalid character '\\xef' looking for beginning of value at offset 0"},
  };
  for (const Case& c : cases) {
    Recorder r(c.text);
    Error e = readJson(c.text, r);
    // An accepted case ends the whole test, since *e would then hold nothing to compare.
    ASSERT_TRUE(e) << "accepted: " << c.text;
    EXPECT_EQ(*e, c.error) << c.text;
  }
}

// A NUL byte must not end the input as if it were the end of a C string: it
// makes the text malformed wherever it stands.
TEST(JsonReaderTest, RawNulByteIsMalformedWherever) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The s suffix keeps each NUL inside the std::string; built from a plain literal, the text would
  // stop at the first NUL.
  std::vector<Case> cases = {
      {"{}\0garbage"s, "invalid character '\\x00' after top-level value at offset 2"},
      {"{}\0"s, "invalid character '\\x00' after top-level value at offset 2"},
      {"\0{}"s, "invalid character '\\x00' looking for beginning of value at offset 0"},
      {"{\"a\":\"x\0y\"}"s, "invalid character '\\x00' in string literal at offset 7"},
      {"[1,\0]"s, "invalid character '\\x00' looking for beginning of value at offset 3"},
      {"\"a\\\0\""s, "invalid escape in string literal at offset 2"},
  };
  for (const Case& c : cases) {
    Recorder r(c.text);
    Error e = readJson(c.text, r);
    ASSERT_TRUE(e) << "accepted text with NUL at size " << c.text.size();
    EXPECT_EQ(*e, c.error);
  }
}

TEST(JsonReaderTest, StringsResolveEscapesAndKeepOtherBytes) {
  struct Case {
    std::string json;
    std::string value;
  };
  std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("\n\t\r\b\f\"\\\/")", "\n\t\r\b\f\"\\/"},
      {R"("caf\u00e9 \u20AC")", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", "\0"s},
      // Lone surrogates read as U+FFFD instead of failing.
      {R"("a\ud800b")",
       "a\xEF\xBF\xBD"
       "b"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("x\ud800")", "x\xEF\xBF\xBD"},
      // An escaped backslash followed by text that looks like an escape.
      {R"("\\ud800")", "\\ud800"},
      // Invalid UTF-8 is kept as received.
      {"\"\xFF\xFE \xC0\x80 \xED\xA0\x80\"", "\xFF\xFE \xC0\x80 \xED\xA0\x80"},
  };
  for (const Case& c : cases) {
    Recorder r = mustRead(c.json);
    ASSERT_EQ(r.tokens.size(), 1u) << c.json;
    // The raw span is the whole quoted text with its escapes unresolved; only stringText decodes
    // them.
    EXPECT_EQ(r.events[0], c.json);
    // Escapes are resolved only when the token carries kJsonEscaped; otherwise the bytes between
    // the quotes are expected as they stand.
    EXPECT_EQ(stringText(r.events[0], (r.tokens[0].flags() & kJsonEscaped) != 0), c.value)
        << c.json;
  }
}

TEST(JsonReaderTest, KeysResolveEscapesToo) {
  Recorder r = mustRead(R"({"\u0052esult": 1, "plain": 2, "k\ud800": 3})");
  // close 44 is the text's full length: the closing brace is its last byte, at offset 43.
  std::vector<std::string> want = {"{", R"(key "\u0052esult" escaped)", "1", R"(key "plain")",
                                   "2", R"(key "k\ud800" escaped)",     "3", "close 44"};
  EXPECT_EQ(r.events, want);
  // stringText works on any quoted span, not only one taken from a token, so the key texts are
  // passed in directly.
  EXPECT_EQ(stringText(R"("\u0052esult")", true), "Result");
  EXPECT_EQ(stringText(R"("k\ud800")", true), "k\xEF\xBF\xBD");
}

// Strings and numbers are scanned several bytes at a time where the text has
// them: each must end at its own last byte, and a stray control byte fail at
// its own offset, whatever their length and however little text follows.
TEST(JsonReaderTest, StringsAndNumbersEndWhereverTheyFall) {
  // Bytes a string holds as they are, the edges of the control range among them.
  const std::string plain = "a \x7f\x80\xff~!";
  // Lengths up to 40 put each value's last byte at many positions relative to the scan's
  // several-byte steps.
  for (size_t length = 0; length <= 40; ++length) {
    std::string content;
    // content cycles through the 7 bytes of plain.
    for (size_t i = 0; i < length; ++i) content += plain[i % plain.size()];
    const std::string quoted = "\"" + content + "\"";
    // One digit longer than content, so the number is never empty, even at length 0.
    const std::string number = std::string(length + 1, '7');
    // Once with nothing after the value and once with 20 spaces, so a scan reaching past the value
    // meets either the end of the text or white space alone.
    for (const std::string& after : {""s, std::string(20, ' ')}) {
      Recorder r = mustRead("[" + quoted + "," + number + "," + quoted + "]" + after);
      // The array ends at 2 * quoted + number + 4, for its two brackets and two commas; at length
      // 0, ["",7,""] gives 2*2+1+4 = 9, its full size, whatever follows it.
      std::vector<std::string> want = {
          "[", quoted, number, quoted,
          "close " + std::to_string(2 * quoted.size() + number.size() + 4)};
      EXPECT_EQ(r.events, want) << length;
      Recorder top = mustRead(number + after);
      EXPECT_EQ(top.events, std::vector<std::string>{number}) << length;
      // A sign, a fraction and a signed exponent, each as long as number, must still read as a
      // single Number token.
      Recorder fraction = mustRead("-" + number + "." + number + "e+" + number + after);
      EXPECT_EQ(fraction.events,
                std::vector<std::string>{"-" + number + "." + number + "e+" + number})
          << length;
    }
    // One escape between two copies of content must set kJsonEscaped and decode to a newline.
    const std::string escaped = "\"" + content + "\\n" + content + "\"";
    Recorder e = mustRead(escaped);
    ASSERT_EQ(e.tokens.size(), 1u);
    EXPECT_EQ(e.tokens[0].flags(), kJsonEscaped) << length;
    EXPECT_EQ(stringText(escaped, true), content + "\n" + content) << length;
    for (const char control : {'\x01', '\x1f', '\n'}) {
      // Thirty bytes after the control byte give a wide scan room to read past it; the fault must
      // still name the control's own offset, length + 1 counting the opening quote.
      const std::string bad = "\"" + content + control + std::string(30, 'b') + "\"";
      Recorder r(bad);
      Error error = readJson(bad, r);
      ASSERT_TRUE(error) << length;
      char byte[8];
      // Formats the byte as the reader's messages do: \x and two lowercase hex digits.
      std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(control));
      EXPECT_EQ(*error, "invalid character '" + std::string(byte) +
                            "' in string literal at offset " + std::to_string(length + 1));
    }
  }
}

// Numbers are syntax only here: sizes beyond any machine type still read.
TEST(JsonReaderTest, HugeNumbersAreWellFormed) {
  const std::string longInt(400, '7');
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "-" + text.
  std::string negative = "-";
  negative.append(longInt).append(".25e310");
  std::string padded = "1";
  padded.append(320, '0').append("e5");
  // Each must read as one Number between the array's bracket and true, its raw span the full text:
  // none is refused for its size.
  for (const std::string& num :
       {"1e400"s, "-1E+999"s, "0.5e-99999"s, "1.5e309"s, longInt, negative, padded}) {
    std::string text = "[" + num + ",true]";
    Recorder r = mustRead(text);
    ASSERT_EQ(r.tokens.size(), 3u) << num;
    EXPECT_EQ(r.tokens[1].kind(), JsonKind::Number);
    EXPECT_EQ(r.events[1], num);
    EXPECT_EQ(r.tokens[2].kind(), JsonKind::Bool);
  }
}

// Wraps middle in depth copies of open and close; reserve sizes the string for the whole result up
// front.
std::string nested(size_t depth, const std::string& open, const std::string& close,
                   const std::string& middle = "") {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + middle.size());
  for (size_t i = 0; i < depth; ++i) s += open;
  s += middle;
  for (size_t i = 0; i < depth; ++i) s += close;
  return s;
}

TEST(JsonReaderTest, NestingUpToTheLimitReadsOneLevelMoreFails) {
  // One token for each opening bracket, and the last close falls at the text's length, 2 *
  // kJsonMaxDepth.
  Recorder r = mustRead(nested(kJsonMaxDepth, "[", "]"));
  EXPECT_EQ(r.tokens.size(), kJsonMaxDepth);
  EXPECT_EQ(r.events.back(), "close " + std::to_string(2 * kJsonMaxDepth));
  r = mustRead(nested(kJsonMaxDepth, "{\"a\":", "}", "null"));
  // One more than the depth: the null inside the innermost object is a token too.
  EXPECT_EQ(r.tokens.size(), kJsonMaxDepth + 1);

  struct Case {
    std::string text;
    std::string error;
  };
  // The error falls at the first bracket past the limit: the 10001st [ sits at offset 10000, and
  // each {"a": takes 5 bytes, so the 10001st { sits at 50000.
  for (const Case& c : std::vector<Case>{
           {nested(kJsonMaxDepth + 1, "[", "]"), "exceeded max depth of 10000 at offset 10000"},
           {nested(kJsonMaxDepth + 1, "{\"a\":", "}", "null"),
            "exceeded max depth of 10000 at offset 50000"}}) {
    Recorder deeper(c.text);
    Error e = readJson(c.text, deeper);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, c.error);
  }
}

TEST(JsonReaderTest, VeryDeepInputFailsWithoutExhaustingTheStack) {
  // A million unclosed brackets and 200000 balanced levels both fail at offset 10000, the first
  // bracket past the limit, however much nesting follows it.
  for (const std::string& deep : {std::string(1000000, '['), nested(200000, "[", "]")}) {
    Recorder r(deep);
    Error e = readJson(deep, r);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "exceeded max depth of 10000 at offset 10000");
  }
}

TEST(JsonReaderTest, UnescapeKeepsMalformedEscapesAsWritten) {
  std::string out;
  appendUnescaped(out, "a\\qb\\u12");
  EXPECT_EQ(out, "a\\qb\\u12");
  out.clear();
  // A backslash at the very end has nothing to escape and is kept.
  appendUnescaped(out, "end\\");
  EXPECT_EQ(out, "end\\");
}

TEST(JsonReaderTest, TokensOfNestedContainersWhateverTheirStringsHold) {
  // The string "a,]b[" holds brackets and a comma that must not open, close or split anything; the
  // key "k\"" holds an escaped quote.
  std::string text = R"( [1, "a,]b[", [ ], {"k\"": [true, null, -2e3], "x": {}}, false, [[0]] ] )";
  Recorder r(text);
  ASSERT_FALSE(readJson(text, r));
  // close 17 is the empty [ ] whose ] sits at offset 16.
  std::vector<std::string> want = {
      "[",        "1",        "\"a,]b[\"", "[",    "close 17", "{",         "key \"k\\\"\" escaped",
      "[",        "true",     "null",      "-2e3", "close 45", "key \"x\"", "{",
      "close 54", "close 55", "false",     "[",    "[",        "0",         "close 68",
      "close 69", "close 71"};
  EXPECT_EQ(r.events, want);
}

}  // namespace

// Counts each array's elements from the tokens directly inside it, beside
// what the look ahead of countElements says at its opening bracket.
struct ElementCounter {
  explicit ElementCounter(std::string_view) {}
  struct Array {
    size_t counted;  // by countElements
    // Raised for each value token whose innermost open container is this array.
    size_t read = 0;
  };
  std::vector<Array> arrays;  // in opening order
};

Error readJson(std::string_view text, ElementCounter& r) {
  JsonCursor cursor(text);
  std::vector<int> open;  // index into `arrays`, -1 for an object
  for (;;) {
    const JsonToken t = cursor.next();
    switch (t.kind()) {
      case JsonKind::End:
        return std::nullopt;
      case JsonKind::Error:
        return cursor.error();
      case JsonKind::Key:
        // A key is no element; only the value after it is a token that counts.
        continue;
      case JsonKind::Close:
        // Pops the innermost container, array or object alike.
        open.pop_back();
        continue;
      default:
        break;
    }
    // A value counts for the array directly around it; a value inside an object, or at the top
    // level, counts for none.
    if (!open.empty() && open.back() >= 0) ++r.arrays[static_cast<size_t>(open.back())].read;
    if (t.kind() == JsonKind::Array) {
      // The new array was already counted as an element of its parent above, so a nested array
      // counts once, in its parent.
      open.push_back(static_cast<int>(r.arrays.size()));
      // countElements reads ahead from the array's opening bracket, before any of the array's
      // elements has been read.
      r.arrays.push_back({countElements(text, t.begin())});
    } else if (t.kind() == JsonKind::Object) {
      open.push_back(-1);
    }
  }
}

// `count` copies of `element` between brackets, joined by `comma`.
std::string arrayOf(const std::string& element, size_t count, const std::string& comma = ",") {
  // arrayOf("0", 3) gives [0,0,0]; a count of zero gives [].
  std::string text = "[";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += comma;
    text += element;
  }
  return text + "]";
}

// Lists reserve their memory from the count: commas and brackets in strings,
// escaped quotes, nested containers and white space must not change it.
TEST(JsonReaderTest, LookAheadCountsTheElementsOfEveryArray) {
  // Five strings: the first holds a comma, brackets, an escaped quote and an escaped backslash
  // just before its closing quote. arrayOf(tricky, 30) must therefore count 150 elements.
  const std::string tricky = R"("a,]\"[,\\", "\\", "[", "{,}", "\\\"],")";
  const std::string huge = std::string(400, '9');
  // In the object case, its two arrays count 64 and 200 elements, while the object itself is in no
  // array's count.
  const std::vector<std::string> texts = {
      "[]",
      "[ \n ]",
      "[0]",
      "[[]]",
      arrayOf("0", 100),
      arrayOf("0", 100, " ,\n\t"),
      arrayOf(tricky, 30),
      arrayOf(arrayOf(R"({"a": [1, 2], "b": {"c": [3, "]"]}})", 20), 70),
      arrayOf(arrayOf("1", 3) + ", [ ], [], {}, {\"k\": [4,5,6]}", 50),
      "{\"x\": " + arrayOf("-" + huge + "e999", 64) + ", \"y\": " + arrayOf("null", 200) + "}",
      arrayOf("\"\\ud800\"", 90),
      "[[" + arrayOf("true", 64) + "]]",
  };
  for (const std::string& text : texts) {
    ElementCounter r(text);
    ASSERT_FALSE(readJson(text, r)) << text.substr(0, 60);
    ASSERT_FALSE(r.arrays.empty()) << text.substr(0, 60);
    for (size_t i = 0; i < r.arrays.size(); ++i) {
      EXPECT_EQ(r.arrays[i].counted, r.arrays[i].read)
          << "array " << i << " of " << text.substr(0, 60);
    }
  }
}

// The look ahead reads the text in blocks: escaped quotes, runs of
// backslashes and strings that reach across a block's edge, at every offset,
// must not change the count.
TEST(JsonReaderTest, LookAheadCountsWhereverEscapesFallInItsBlocks) {
  // Each step of pad moves every escape and bracket one byte further along the text.
  for (size_t pad = 0; pad < 140; ++pad) {
    const std::string x(pad, 'x');
    // In the second text, 74 backslashes plus the one before the quote make 75, an odd run, so
    // that quote is escaped and the comma after it stays inside the string: each of the 4 elements
    // is one string.
    const std::vector<std::string> texts = {
        arrayOf("\"" + x + R"(\"],[\\)" + "\"", 3),
        arrayOf("\"" + x + std::string(2 * 37, '\\') + R"(\",)" + "\"", 4),
        "[" + std::string(pad % 5, ' ') + arrayOf("\"" + x + R"(\\\"\\)" + "\"", 2) + "," +
            std::string(pad % 3, '\n') + "{\"" + x + "\": [\"" + x + "],,\"]}, " +
            arrayOf("{}", pad % 7) + "]",
    };
    for (const std::string& text : texts) {
      ElementCounter r(text);
      ASSERT_FALSE(readJson(text, r)) << text;
      for (size_t i = 0; i < r.arrays.size(); ++i) {
        EXPECT_EQ(r.arrays[i].counted, r.arrays[i].read) << "array " << i << " of " << text;
      }
    }
  }
}

// Cut-off text is rejected by the reading; the count then only has to stay
// within the text.
TEST(JsonReaderTest, LookAheadStopsAtTheEndOfCutOffText) {
  struct Case {
    std::string text;
    size_t count;
  };
  for (const Case& c :
       std::vector<Case>{{"[", 0}, {"[1,2", 2}, {"[\"a,b", 1}, {"[\"\\", 1}, {"[[1,2", 1}}) {
    // In ["a,b the comma lies inside a string that never closes, so one element; [[1,2 counts one,
    // the inner array, since the numbers belong to it.
    EXPECT_EQ(countElements(c.text, 0), c.count) << c.text;
  }
}

namespace {

// Skipping reads through the container the last token opened, however deep,
// and leaves the cursor right after it; after any other token it does nothing.
TEST(JsonReaderTest, SkipReadsThroughTheContainerJustOpened) {
  // kJsonMaxDepth - 1 levels under the top object reach exactly the limit; under the extra [ of
  // "f", the same text goes one level over.
  const std::string deep = nested(kJsonMaxDepth - 1, "[", "]");
  const std::string text =
      R"({"a": )" + deep + R"(, "b": 7, "c": {"d": [1, {"e": "}"}]}, "f": [)" + deep + "]}";
  JsonCursor cursor(text);
  ASSERT_EQ(cursor.next().kind(), JsonKind::Object);
  ASSERT_EQ(cursor.next().kind(), JsonKind::Key);
  ASSERT_EQ(cursor.next().kind(), JsonKind::Array);
  // Skips all the levels of deep and leaves the cursor just after its last ].
  cursor.skip();
  EXPECT_EQ(cursor.raw(cursor.next()), "\"b\"");
  EXPECT_EQ(cursor.raw(cursor.next()), "7");
  cursor.skip();  // a scalar: nothing to skip
  EXPECT_EQ(cursor.raw(cursor.next()), "\"c\"");
  ASSERT_EQ(cursor.next().kind(), JsonKind::Object);
  // The "}" inside a string must not end the skip early.
  cursor.skip();
  EXPECT_EQ(cursor.raw(cursor.next()), "\"f\"");
  ASSERT_EQ(cursor.next().kind(), JsonKind::Array);
  // The outer array's first element is one level deeper than the limit allows.
  ASSERT_EQ(cursor.next().kind(), JsonKind::Array);
  // This skip meets the depth fault instead of a close and stops there.
  cursor.skip();
  EXPECT_EQ(cursor.next().kind(), JsonKind::Error);
  // The second deep starts at depth 3, under the object and the [ of "f", so its bracket at index
  // i is at depth 3 + i; the limit is passed at i = kJsonMaxDepth - 2.
  EXPECT_EQ(cursor.error(), Error("exceeded max depth of 10000 at offset " +
                                  std::to_string(text.rfind(deep) + kJsonMaxDepth - 2)));
  EXPECT_EQ(cursor.next().kind(), JsonKind::Error);  // and stays there
}

TEST(JsonReaderTest, SkipStopsAtASyntaxError) {
  const std::string text = R"([{"a": [1, 2}, 3])";
  JsonCursor cursor(text);
  ASSERT_EQ(cursor.next().kind(), JsonKind::Array);
  ASSERT_EQ(cursor.next().kind(), JsonKind::Object);
  cursor.skip();
  // The '}' at offset 12 comes where the inner array needs a comma or ]; skip stops there and
  // leaves the message in error() for next to report.
  EXPECT_EQ(cursor.error(), Error("invalid character '}' after array element at offset 12"));
  EXPECT_EQ(cursor.next().kind(), JsonKind::Error);
}

}  // namespace

}  // namespace tallowbright
