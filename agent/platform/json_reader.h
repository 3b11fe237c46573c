#pragma once
// Reading JSON text token by token at the caller's pace: the reply decoder
// reads records straight from it, so a large reply never exists twice in
// memory. Every token knows the byte span of its text, so member text is
// always a plain slice of the body, and strings are only unescaped when
// somebody asks for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/platform/error.h"

namespace tallowbright {

enum class JsonKind : uint8_t {
  // Values: a scalar, or the opening bracket of an array or object.
  Null,
  Bool,
  Number,
  String,
  Array,
  Object,
  Key,    // a member's key, quotes included; its value comes next
  Close,  // the closing bracket of the innermost open container
  End,    // the end of the text, after its one value
  Error,  // a syntax error; every later token is this one again
};

inline constexpr uint8_t kJsonTrue = 1;     // a Bool token holding true
inline constexpr uint8_t kJsonEscaped = 2;  // a String or Key token whose text holds escapes

// Containers may nest this deep; one level more fails the reading.
inline constexpr uint32_t kJsonMaxDepth = 10000;

// One token: its kind and the byte span of its text. Kept in two whole
// machine words: a token is handed back by value for every value and key,
// and a layout of 32-bit and 8-bit fields made GCC assemble it on the stack
// and load it back in wider pieces, a store-forwarding stall on every token.
class JsonToken {
 public:
  constexpr JsonToken() = default;
  constexpr JsonToken(uint32_t begin, uint32_t end, JsonKind kind, uint8_t flags)
      : span_(begin | uint64_t{end} << 32),
        info_(static_cast<uint64_t>(kind) | uint64_t{flags} << 8) {}

  // First byte of the token in the text.
  constexpr uint32_t begin() const { return static_cast<uint32_t>(span_); }
  // One past its last byte; an opening bracket is a token of its own.
  constexpr uint32_t end() const { return static_cast<uint32_t>(span_ >> 32); }
  constexpr JsonKind kind() const { return static_cast<JsonKind>(info_ & 0xff); }
  // kJsonTrue, kJsonEscaped
  constexpr uint8_t flags() const { return static_cast<uint8_t>(info_ >> 8); }

 private:
  uint64_t span_ = 0;
  uint64_t info_ = static_cast<uint64_t>(JsonKind::Null);
};

// Reads `text`, which must be exactly one JSON value with optional white space
// around it, one token per call, in document order. Empty or truncated input
// gives "unexpected end of JSON input"; other errors name the offending byte
// and its offset. Bytes of strings are kept as received (no UTF-8
// validation); a lone UTF-16 surrogate escape reads as U+FFFD. Numbers are
// only checked for their syntax, whatever their size. Nesting deeper than
// kJsonMaxDepth fails. A syntax error may come after any number of good
// tokens, so a reader must not act on what it has seen until the cursor has
// reached the end.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text);

  JsonToken next();
  // When the last token opened a container, reads on through its close (or to
  // a syntax error), without recursion; after any other token, does nothing.
  void skip();

  // The syntax error, once an Error token was read.
  const Error& error() const { return error_; }
  std::string_view text() const { return {begin_, static_cast<size_t>(end_ - begin_)}; }
  std::string_view raw(const JsonToken& t) const {
    return text().substr(t.begin(), t.end() - t.begin());
  }

 private:
  enum class State : uint8_t {
    Value,       // a value comes next
    FirstValue,  // the first value of the container just opened, or its close
    AfterValue,  // a separator, a close or the end comes next
    Failed,
    Done,
  };

  JsonToken value();
  JsonToken key();
  JsonToken afterValue();
  JsonToken firstValue();
  JsonToken failAt(std::string_view where);
  JsonToken failed(Error e);
  bool string(bool& escaped);
  bool escape();
  JsonToken literal(std::string_view word, JsonKind kind, uint8_t flags);
  JsonToken number();
  uint32_t offset(const char* p) const { return static_cast<uint32_t>(p - begin_); }
  void skipSpace();

  const char* begin_;
  const char* p_;
  const char* end_;
  State state_ = State::Value;
  bool opened_ = false;        // the last token opened a container
  std::vector<uint8_t> open_;  // the open containers, innermost last: 1 for an object
  Error error_;
};

// The number of values directly inside the array whose opening bracket is at
// text[open], found by a quick look ahead, so that a list can take its memory
// at once instead of growing by doubling (which touches and copies about twice
// as much). Exact for well-formed text; only a hint for text that the reading
// will reject. A second scanner kept for speed: it only looks for brackets,
// commas and quotes, where the cursor checks every byte of every token.
size_t countElements(std::string_view text, size_t open);

// The text of a String value (token span, quotes included) with its escapes resolved.
std::string stringText(std::string_view quoted, bool escaped);

// Appends the content of a JSON string (without its quotes) with the escapes
// resolved. Lone surrogates become U+FFFD; malformed escapes are kept as written.
void appendUnescaped(std::string& out, std::string_view content);

}  // namespace tallowbright
