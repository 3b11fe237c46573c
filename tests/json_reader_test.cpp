#include "agent/platform/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

JsonTree mustParse(std::string_view text) {
  JsonTree t;
  Error e = parseJson(text, t);
  EXPECT_FALSE(e) << *e;
  return t;
}

// Finds the member `key` among the children of object node `obj`.
uint32_t member(const JsonTree& t, uint32_t obj, std::string_view key) {
  std::string scratch;
  for (uint32_t c = obj + 1; c < t.nodes[obj].after; c = t.nodes[c].after) {
    if (t.key(c, scratch) == key) return c;
  }
  ADD_FAILURE() << "no member " << key;
  return 0;
}

std::vector<uint32_t> children(const JsonTree& t, uint32_t n) {
  std::vector<uint32_t> out;
  for (uint32_t c = n + 1; c < t.nodes[n].after; c = t.nodes[c].after) out.push_back(c);
  return out;
}

TEST(JsonReaderTest, RawTextOfEveryValueIsItsExactSpan) {
  std::string text =
      " {\"a\" :\n [1, -2.5e3 , \"x\\\"y\", {\"b\": null}],\"c\":true, \"d\" : {} }\t";
  JsonTree t = mustParse(text);
  ASSERT_EQ(t.nodes[0].kind, JsonKind::Object);
  EXPECT_EQ(t.raw(0),
            "{\"a\" :\n [1, -2.5e3 , \"x\\\"y\", {\"b\": null}],\"c\":true, \"d\" : {} }");
  uint32_t a = member(t, 0, "a");
  EXPECT_EQ(t.raw(a), "[1, -2.5e3 , \"x\\\"y\", {\"b\": null}]");
  std::vector<uint32_t> elems = children(t, a);
  ASSERT_EQ(elems.size(), 4u);
  EXPECT_EQ(t.raw(elems[0]), "1");
  EXPECT_EQ(t.raw(elems[1]), "-2.5e3");
  EXPECT_EQ(t.nodes[elems[1]].kind, JsonKind::Number);
  EXPECT_EQ(t.raw(elems[2]), "\"x\\\"y\"");
  EXPECT_EQ(t.stringValue(elems[2]), "x\"y");
  EXPECT_EQ(t.raw(elems[3]), "{\"b\": null}");
  EXPECT_EQ(t.raw(member(t, elems[3], "b")), "null");
  uint32_t c = member(t, 0, "c");
  EXPECT_EQ(t.nodes[c].kind, JsonKind::Bool);
  EXPECT_TRUE(t.nodes[c].flags & kJsonTrue);
  EXPECT_EQ(t.raw(member(t, 0, "d")), "{}");
  EXPECT_EQ(children(t, 0).size(), 3u);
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
    JsonTree t = mustParse(c.text);
    ASSERT_EQ(t.nodes.size(), 1u) << c.text;
    EXPECT_EQ(t.nodes[0].kind, c.kind) << c.text;
    EXPECT_EQ(t.raw(0), c.raw) << c.text;
  }
}

TEST(JsonReaderTest, MalformedInputFailsWithItsMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string eof = "unexpected end of JSON input";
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
    JsonTree t;
    Error e = parseJson(c.text, t);
    ASSERT_TRUE(e) << "accepted: " << c.text;
    EXPECT_EQ(*e, c.error) << c.text;
    EXPECT_TRUE(t.nodes.empty()) << c.text;
  }
}

// The reader underneath stops at a NUL byte as if the input ended there; a NUL
// anywhere must still make the text malformed.
TEST(JsonReaderTest, RawNulByteIsMalformedWherever) {
  struct Case {
    std::string text;
    std::string error;
  };
  std::vector<Case> cases = {
      {"{}\0garbage"s, "invalid character '\\x00' after top-level value at offset 2"},
      {"{}\0"s, "invalid character '\\x00' after top-level value at offset 2"},
      {"\0{}"s, "invalid character '\\x00' looking for beginning of value at offset 0"},
      {"{\"a\":\"x\0y\"}"s, "invalid character '\\x00' in string literal at offset 7"},
      {"[1,\0]"s, "invalid character '\\x00' looking for beginning of value at offset 3"},
      {"\"a\\\0\""s, "invalid escape in string literal at offset 2"},
  };
  for (const Case& c : cases) {
    JsonTree t;
    Error e = parseJson(c.text, t);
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
    JsonTree t = mustParse(c.json);
    ASSERT_EQ(t.nodes.size(), 1u) << c.json;
    EXPECT_EQ(t.stringValue(0), c.value) << c.json;
    EXPECT_EQ(t.raw(0), c.json);
  }
}

TEST(JsonReaderTest, KeysResolveEscapesToo) {
  JsonTree t = mustParse(R"({"\u0052esult": 1, "plain": 2, "k\ud800": 3})");
  std::string scratch;
  std::vector<uint32_t> m = children(t, 0);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(t.key(m[0], scratch), "Result");
  EXPECT_EQ(t.key(m[1], scratch), "plain");
  EXPECT_EQ(t.key(m[2], scratch), "k\xEF\xBF\xBD");
  EXPECT_EQ(t.raw(m[2]), "3");
}

// Numbers are syntax only here: sizes beyond any machine type still read.
TEST(JsonReaderTest, HugeNumbersAreWellFormed) {
  std::string longInt(400, '7');
  for (const std::string& num :
       {"1e400"s, "-1E+999"s, "0.5e-99999"s, longInt, "-" + longInt + ".25e310"}) {
    std::string text = "[" + num + ",true]";
    JsonTree t = mustParse(text);
    std::vector<uint32_t> e = children(t, 0);
    ASSERT_EQ(e.size(), 2u) << num;
    EXPECT_EQ(t.nodes[e[0]].kind, JsonKind::Number);
    EXPECT_EQ(t.raw(e[0]), num);
    EXPECT_EQ(t.nodes[e[1]].kind, JsonKind::Bool);
  }
}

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
  JsonTree t = mustParse(nested(kJsonMaxDepth, "[", "]"));
  EXPECT_EQ(t.nodes.size(), kJsonMaxDepth);
  EXPECT_EQ(t.nodes[0].after, kJsonMaxDepth);
  t = mustParse(nested(kJsonMaxDepth, "{\"a\":", "}", "null"));
  EXPECT_EQ(t.nodes.size(), kJsonMaxDepth + 1);

  Error e = parseJson(nested(kJsonMaxDepth + 1, "[", "]"), t);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "exceeded max depth of 10000 at offset 10000");
  e = parseJson(nested(kJsonMaxDepth + 1, "{\"a\":", "}", "null"), t);
  ASSERT_TRUE(e);
  EXPECT_NE(e->find("exceeded max depth"), std::string::npos);
}

TEST(JsonReaderTest, VeryDeepInputFailsWithoutExhaustingTheStack) {
  std::string deep(1000000, '[');
  JsonTree t;
  Error e = parseJson(deep, t);
  ASSERT_TRUE(e);
  EXPECT_NE(e->find("exceeded max depth"), std::string::npos);
  // Also when the brackets do close: the tree is never built that deep.
  e = parseJson(nested(200000, "[", "]"), t);
  ASSERT_TRUE(e);
  EXPECT_TRUE(t.nodes.empty());
}

TEST(JsonReaderTest, FirstValueOnlyIgnoresWhatFollows) {
  JsonTree t;
  ASSERT_FALSE(parseFirstJsonValue("null garbage", t));
  EXPECT_EQ(t.nodes[0].kind, JsonKind::Null);
  ASSERT_FALSE(parseFirstJsonValue(" \"s\" ]", t));
  EXPECT_EQ(t.nodes[0].kind, JsonKind::String);
  Error e = parseFirstJsonValue("nul", t);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "unexpected end of JSON input");
  e = parseFirstJsonValue("]", t);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "invalid character ']' looking for beginning of value at offset 0");
}

TEST(JsonReaderTest, KeysMatchIgnoringCaseWithTheTwoNonAsciiFolds) {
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
    EXPECT_EQ(keyEqualsFolded(c.key, c.name), c.match) << c.key << " vs " << c.name;
  }
}

TEST(JsonReaderTest, UnescapeKeepsMalformedEscapesAsWritten) {
  std::string out;
  appendUnescaped(out, "a\\qb\\u12");
  EXPECT_EQ(out, "a\\qb\\u12");
  out.clear();
  appendUnescaped(out, "end\\");
  EXPECT_EQ(out, "end\\");
}

}  // namespace

// The token stream: spans, keys, closes, and for each array how many elements
// the text holds, whatever its strings contain.
class Recorder final : public JsonHandler {
 public:
  explicit Recorder(std::string_view text) : text_(text) {}
  std::vector<std::string> events;

  void value(const JsonToken& t) override {
    std::string raw(text_.substr(t.begin, t.end - t.begin));
    if (t.kind == JsonKind::Array) raw += std::to_string(t.count);
    events.push_back(raw);
  }
  void key(uint32_t begin, uint32_t end, bool escaped) override {
    events.push_back("key " + std::string(text_.substr(begin, end - begin)) +
                     (escaped ? " escaped" : ""));
  }
  void close(uint32_t end) override { events.push_back("close " + std::to_string(end)); }

 private:
  std::string_view text_;
};

TEST(JsonReaderTest, TokensCarrySpansAndArrayElementCounts) {
  std::string text = R"( [1, "a,]b[", [ ], {"k\"": [true, null, -2e3], "x": {}}, false, [[0]] ] )";
  Recorder r(text);
  ASSERT_FALSE(readJson(text, r));
  std::vector<std::string> want = {
      "[6",       "1",        "\"a,]b[\"", "[0",   "close 17", "{",         "key \"k\\\"\" escaped",
      "[3",       "true",     "null",      "-2e3", "close 45", "key \"x\"", "{",
      "close 54", "close 55", "false",     "[1",   "[1",       "0",         "close 68",
      "close 69", "close 71"};
  EXPECT_EQ(r.events, want);
}

TEST(JsonReaderTest, TokenReadingStopsAtTheFirstErrorWithTheTreeReadersMessage) {
  for (std::string text : {"[1, 2", "{\"a\": 1,}", "[1] x", "[\"\\q\"]"}) {
    Recorder r(text);
    JsonTree t;
    Error viaTokens = readJson(text, r);
    ASSERT_TRUE(viaTokens) << text;
    EXPECT_EQ(viaTokens, parseJson(text, t)) << text;
  }
  // Only the first value counts when asked so.
  std::string text = "null, garbage";
  Recorder r(text);
  EXPECT_FALSE(readJson(text, r, true));
  EXPECT_EQ(r.events, std::vector<std::string>{"null"});
}

// Shallow texts are walked by recursion, deep ones with the reader's own
// stack; both walks must hand over the same tokens and fail the same way.
TEST(JsonReaderTest, BothWalksReadAndFailAlike) {
  std::vector<std::string> texts = {
      R"( {"a" : [1, -2.5e3, "x\"y", {"b": null}], "c": true, "d": {}, "e": [ ]} )",
      "[[[]], {}, [{}], \"\\ud800\", \"\\ud83d\\ude00\", 1e400, false]",
      "\"plain\"",
      "  17  ",
      "null, garbage",
      "",
      "[1, 2",
      "{\"a\":1,}",
      "[1 2]",
      "{} x",
      "[-]",
      "[2.e3]",
      "{\"a\" 1}",
      "{1:2}",
      "[tru]",
      "\"a\\x\"",
      "\"a\tb\"",
      std::string("[1,\0 2]", 7),
      std::string("{\"a\":\"x\0y\"}", 11),
      "\xEF\xBB\xBF{}",
      nested(128, "[", "]"),  // the deepest text walked by recursion
      nested(129, "[", "]"),
      nested(100, "{\"k\":", "}", "1"),
      nested(100, "[", "]", "1 2"),
      nested(kJsonMaxDepth + 1, "[", "]"),
  };
  for (const std::string& text : texts) {
    for (bool firstValueOnly : {false, true}) {
      Recorder usual(text), iterative(text);
      Error a = readJson(text, usual, firstValueOnly);
      Error b = readJsonIteratively(text, iterative, firstValueOnly);
      EXPECT_EQ(a, b) << text.substr(0, 60);
      EXPECT_EQ(usual.events, iterative.events) << text.substr(0, 60);
    }
  }
}
