#pragma once
// Reading JSON text as a stream of tokens handed to a handler: the reply
// decoder reads records straight from it, so a large reply never exists twice
// in memory. Every token knows the byte span of its text, so member text is
// always a plain slice of the body, and strings are only unescaped when
// somebody asks for them.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/platform/error.h"

enum class JsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

inline constexpr uint8_t kJsonTrue = 1;     // a Bool token holding true
inline constexpr uint8_t kJsonEscaped = 2;  // a String token whose text holds escapes

// Containers may nest this deep; one level more fails the reading.
inline constexpr uint32_t kJsonMaxDepth = 10000;

// One value as the reader meets it: a scalar, or the opening of a container.
struct JsonToken {
  uint32_t begin = 0;  // first byte of the value in the text
  uint32_t end = 0;    // one past its last byte; containers: one past the opening bracket
  JsonKind kind = JsonKind::Null;
  uint8_t flags = 0;  // kJsonTrue, kJsonEscaped
};

// Receives the reading of a text in document order. The calls stop at the
// first syntax error, so a handler must not act on what it has seen until the
// reading has succeeded.
class JsonHandler {
 public:
  virtual ~JsonHandler() = default;
  // A scalar, or the opening bracket of an array or object.
  virtual void value(const JsonToken& t) = 0;
  // A member's key, quotes included, before its value.
  virtual void key(uint32_t begin, uint32_t end, bool escaped) = 0;
  // The closing bracket of the innermost open container; `end` is one past it.
  virtual void close(uint32_t end) = 0;
};

// Reads `text`, which must be exactly one JSON value with optional white space
// around it, and hands every token to `handler`. Empty or truncated input
// gives "unexpected end of JSON input"; other errors name the offending byte
// and its offset. Bytes of strings are kept as received (no UTF-8
// validation); a lone UTF-16 surrogate escape reads as U+FFFD. Numbers are
// only checked for their syntax, whatever their size. Nesting deeper than
// kJsonMaxDepth fails.
Error readJson(std::string_view text, JsonHandler& handler);

// The number of values directly inside the array whose opening bracket is at
// text[open], found by a quick look ahead, so that a list can take its memory
// at once instead of growing by doubling (which touches and copies about twice
// as much). Exact for well-formed text; only a hint for text that the reading
// will reject.
size_t countElements(std::string_view text, size_t open);

// The text of a String value (token span, quotes included) with its escapes resolved.
std::string stringText(std::string_view quoted, bool escaped);

// Appends the content of a JSON string (without its quotes) with the escapes
// resolved. Lone surrogates become U+FFFD; malformed escapes are kept as written.
void appendUnescaped(std::string& out, std::string_view content);
