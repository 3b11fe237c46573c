#pragma once
// Reading JSON text, in two forms: as a stream of tokens handed to a handler
// (the reply decoder reads records straight from it, so a large reply never
// exists twice in memory), or as a compact tree: one flat vector of nodes in
// document order. Either way every value knows the byte span of its text, so
// member text is always a plain slice of the body, and strings are only
// unescaped when somebody asks for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/platform/error.h"

enum class JsonKind : uint8_t { Null, Bool, Number, String, Array, Object };

struct JsonNode {
  uint32_t begin = 0;     // first byte of the value in the text
  uint32_t end = 0;       // one past its last byte
  uint32_t keyBegin = 0;  // the member's key, quotes included (members of objects only)
  uint32_t keyEnd = 0;
  uint32_t after = 0;  // index of the next sibling: one past this value's subtree
  JsonKind kind = JsonKind::Null;
  uint8_t flags = 0;  // kJson* bits below
};

inline constexpr uint8_t kJsonTrue = 1;        // a Bool node holding true
inline constexpr uint8_t kJsonEscaped = 2;     // a String node whose text holds escapes
inline constexpr uint8_t kJsonKeyEscaped = 4;  // the member key holds escapes

// Containers may nest this deep; one level more fails the reading.
inline constexpr uint32_t kJsonMaxDepth = 10000;

// One value as the reader meets it: a scalar, or the opening of a container.
struct JsonToken {
  uint32_t begin = 0;  // first byte of the value in the text
  uint32_t end = 0;    // one past its last byte; containers: one past the opening bracket
  uint32_t count = 0;  // arrays: how many elements the text holds (a hint, not checked)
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

// Reads `text` (or only its first value, ignoring whatever follows it) and
// hands every token to `handler`. Errors are the ones parseJson gives.
Error readJson(std::string_view text, JsonHandler& handler, bool firstValueOnly = false);
// The same, always walking the text with the reader's own stack instead of by
// recursion, as readJson does for deeply nested texts; for checking that the
// two walks agree.
Error readJsonIteratively(std::string_view text, JsonHandler& handler, bool firstValueOnly = false);

// A parsed text. It refers to the text it was read from, which must outlive it.
// Children of node i start at i + 1; the next sibling of node c is nodes[c].after.
struct JsonTree {
  std::string_view text;
  std::vector<JsonNode> nodes;  // nodes[0] is the top-level value

  // The value's bytes exactly as they occur in the text.
  std::string_view raw(uint32_t i) const;
  // A String node's text with its escapes resolved.
  std::string stringValue(uint32_t i) const;
  // A member's key with its escapes resolved; `scratch` holds the text when the
  // key had escapes, so the view lives as long as `scratch` is left alone.
  std::string_view key(uint32_t i, std::string& scratch) const;
};

// Reads `text`, which must be exactly one JSON value with optional white space
// around it. Empty or truncated input gives "unexpected end of JSON input";
// other errors name the offending byte and its offset. Bytes of strings are
// kept as received (no UTF-8 validation); a lone UTF-16 surrogate escape reads
// as U+FFFD. Nesting deeper than kJsonMaxDepth fails.
Error parseJson(std::string_view text, JsonTree& out);

// Reads only the first value of `text` and ignores whatever follows it: the
// tokenizer's view of a text, used to look at the kind of its first token.
Error parseFirstJsonValue(std::string_view text, JsonTree& out);

// The text of a String value (token span, quotes included) with its escapes resolved.
std::string stringText(std::string_view quoted, bool escaped);

// Appends the content of a JSON string (without its quotes) with the escapes
// resolved. Lone surrogates become U+FFFD; malformed escapes are kept as written.
void appendUnescaped(std::string& out, std::string_view content);

// Key match without regard to letter case, for keys that are plain ASCII.
bool keyEqualsFolded(std::string_view key, std::string_view asciiName);
