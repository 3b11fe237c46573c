#include "agent/records/record_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/records/record_fields.h"

namespace tallowbright {

namespace {

// Keys are compared a word at a time with the last word overlapping: a key
// differing from a member's in any one byte, or one byte shorter, is another
// key, at every length the words can split it.
TEST(RecordReaderTest, KeysMatchOnlyByteForByte) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  for (size_t n = 0; n <= letters.size(); ++n) {
    const std::string key = letters.substr(0, n);
    EXPECT_TRUE(sameKey(key, std::string(key))) << key;
    if (n > 0) {
      EXPECT_FALSE(sameKey(key, key.substr(0, n - 1))) << key;
      EXPECT_FALSE(sameKey(key, key.substr(1))) << key;
    }
    for (size_t i = 0; i < n; ++i) {
      std::string other = key;
      other[i] = '_';
      EXPECT_FALSE(sameKey(key, other)) << key << " at " << i;
    }
  }
}

// `count` copies of `element` joined by commas inside `before` ... `after`.
std::string listBody(const std::string& before, const std::string& element, size_t count,
                     const std::string& after) {
  std::string body = before;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += element;
  }
  return body + after;
}

template <class R>
Error decodeWithin(const std::string& body, size_t bound, R& out) {
  RecordReader reader(body, bound);
  return reader.read(out);
}

// A few bytes of text per element can stand for hundreds of bytes of record
// each: past the bound the reading fails, naming it, before the memory is
// taken; below it the same lists read. (Here with a bound of 1 MiB.)
TEST(RecordReaderTest, RecordsTakeAtMostTheBound) {
  constexpr size_t kBound = size_t{1} << 20;
  const std::string counters = R"({"data": {"CounterInfo": {")";
  const std::string status = R"({"Response": {"ComponentList": )";
  struct Case {
    std::string what;
    std::string body;
    bool fits;
  };
  std::vector<Case> cases = {
      {"Conv", listBody(counters + R"(Conv": [)", "{}", 2200, "]}}}"), false},
      {"Conv as a single object",
       counters + R"(Conv": {}, "InOut": [)" + std::string(3000, ' ') + "]}}}", true},
      {"InOut", listBody(counters + R"(InOut": [)", "{}", 2200, "]}}}"), false},
      {"SendRec", listBody(counters + R"(SendRec": [)", "{}", 160, "]}}}"), false},
      {"ComponentList", listBody(status + "[", "{}", 3400, "]}}"), false},
      {"NfyComp", listBody(status + R"([{"NfyComp": [)", "{}", 10100, "]}]}}"), false},
      {"CompName", listBody(status + R"([{"NfyComp": {"CompName": [)", "\"\"", 33000, "]}}]}}"),
       false},
      {"long strings",
       listBody(status + R"([{"NfyComp": {"CompName": [)", "\"" + std::string(100, 'x') + "\"",
                9000, "]}}]}}"),
       false},
      {"Conv below the bound", listBody(counters + R"(Conv": [)", "{}", 1000, "]}}}"), true},
      {"SendRec below the bound", listBody(counters + R"(SendRec": [)", "{}", 120, "]}}}"), true},
      // Counted lists take exactly their size: growing by doubling would pass the bound.
      {"Conv just below the bound", listBody(counters + R"(Conv": [)", "{}", 2100, "]}}}"), true},
      {"SendRec just below the bound", listBody(counters + R"(SendRec": [)", "{}", 140, "]}}}"),
       true},
  };
  const Error bound("the records of this reply would take more than 1 MiB");
  for (const Case& c : cases) {
    Error e;
    if (c.body.starts_with(counters)) {
      Info r;
      e = decodeWithin(c.body, kBound, r);
    } else {
      ServerStatus r;
      e = decodeWithin(c.body, kBound, r);
    }
    EXPECT_EQ(e, c.fits ? Error() : bound) << c.what;
  }
}

}  // namespace

}  // namespace tallowbright
