#include "agent/platform/json_reader.h"

#include <array>
#include <cstdio>
#include <limits>
#include <vector>

// A small tokenizer of our own: the reading rules (numbers kept as text
// whatever their size, a NUL byte failing like any other stray byte, lone
// surrogate escapes taken, byte spans for every token) are not those of any
// general JSON library, and a reply is read once, front to back.

namespace {

constexpr char kEndOfInput[] = "unexpected end of JSON input";

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The code unit of a \uXXXX escape starting at s[i] (the backslash), or -1.
long escapeUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(s[k])) return -1;
    v = v * 16 + hexValue(s[k]);
  }
  return v;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Bytes a string's content runs over without a second look: all but the
// quote, the backslash and the control characters, which JSON forbids raw.
constexpr std::array<bool, 256> kPlainInString = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Bytes that the look ahead of countElements must stop at outside strings.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> structural{};
  for (unsigned char c : std::string_view("\"[]{},")) structural[c] = true;
  return structural;
}();

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  for (unsigned char c : std::string_view(" \t\n\r")) space[c] = true;
  return space;
}();

std::string charText(unsigned char c) {
  char buf[16];
  if (c == '\'') return "'\\''";
  if (c >= 0x20 && c < 0x7f) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
  }
  return buf;
}

// Reads one text front to back. Containers are kept on a stack of our own,
// so no nesting depth can exhaust the call stack.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, JsonHandler& handler)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), h_(handler) {}

  Error run() {
    for (;;) {
      // A value comes next.
      const Step step = value();
      if (step == Step::Failed) return std::move(error_);
      if (step == Step::Opened) continue;
      // A value ended: what follows it closes containers, or separates it from the next.
      for (;;) {
        skipSpace();
        if (open_.empty()) {
          if (p_ != end_) return fail("after top-level value");
          return std::nullopt;
        }
        if (p_ == end_) return kEndOfInput;
        const bool object = open_.back();
        const char c = *p_;
        if (c == ',') {
          ++p_;
          if (object && !member()) return std::move(error_);
          break;
        }
        if (c != (object ? '}' : ']')) {
          return fail(object ? "after object key:value pair" : "after array element");
        }
        ++p_;
        open_.pop_back();
        h_.close(offset(p_));
      }
    }
  }

 private:
  enum class Step : uint8_t {
    Done,    // a scalar or an empty container was read
    Opened,  // a container was opened and its first value comes next
    Failed,
  };

  uint32_t offset(const char* p) const { return static_cast<uint32_t>(p - begin_); }

  void skipSpace() {
    while (p_ != end_ && kSpace[static_cast<unsigned char>(*p_)]) ++p_;
  }

  // Fails at the byte under p_ (or at the end of the input) with `where`
  // telling what the reading looked for there.
  Error fail(std::string_view where) {
    if (p_ == end_) return kEndOfInput;
    return "invalid character " + charText(static_cast<unsigned char>(*p_)) + " " +
           std::string(where) + " at offset " + std::to_string(offset(p_));
  }

  Step failed(Error e) {
    error_ = std::move(e);
    return Step::Failed;
  }

  Step value() {
    skipSpace();
    if (p_ == end_) return failed(kEndOfInput);
    const char* at = p_;
    switch (*p_) {
      case '"': {
        bool escaped = false;
        if (!string(escaped)) return Step::Failed;
        h_.value(JsonToken{offset(at), offset(p_), JsonKind::String,
                           escaped ? kJsonEscaped : uint8_t{0}});
        return Step::Done;
      }
      case '{':
      case '[':
        return container();
      case 't':
        return literal("true", JsonKind::Bool, kJsonTrue);
      case 'f':
        return literal("false", JsonKind::Bool, 0);
      case 'n':
        return literal("null", JsonKind::Null, 0);
      default:
        return number();
    }
  }

  Step container() {
    const bool object = *p_ == '{';
    if (open_.size() >= kJsonMaxDepth) {
      return failed("exceeded max depth of " + std::to_string(kJsonMaxDepth) + " at offset " +
                    std::to_string(offset(p_)));
    }
    const uint32_t at = offset(p_);
    h_.value(JsonToken{at, at + 1, object ? JsonKind::Object : JsonKind::Array, 0});
    ++p_;
    skipSpace();
    if (p_ == end_) return failed(kEndOfInput);
    if (*p_ == (object ? '}' : ']')) {
      ++p_;
      h_.close(offset(p_));
      return Step::Done;
    }
    open_.push_back(object);
    if (object && !member()) return Step::Failed;
    return Step::Opened;
  }

  // A member's key and its colon; its value comes next.
  bool member() {
    skipSpace();
    if (p_ == end_ || *p_ != '"') {
      error_ = fail("looking for beginning of object key string");
      return false;
    }
    const char* at = p_;
    bool escaped = false;
    if (!string(escaped)) return false;
    h_.key(offset(at), offset(p_), escaped);
    skipSpace();
    if (p_ == end_ || *p_ != ':') {
      error_ = fail("after object key");
      return false;
    }
    ++p_;
    return true;
  }

  // A string from its opening quote (under p_) to one past its closing quote.
  // Escapes are only checked here; they are resolved when the text is asked for.
  bool string(bool& escaped) {
    ++p_;
    for (;;) {
      while (p_ != end_ && kPlainInString[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) {
        error_ = kEndOfInput;
        return false;
      }
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') {
        error_ = fail("in string literal");
        return false;
      }
      escaped = true;
      if (!escape()) return false;
    }
  }

  // The escape whose backslash is under p_.
  bool escape() {
    const char* at = p_;
    const size_t left = static_cast<size_t>(end_ - p_);
    if (left < 2) {
      error_ = kEndOfInput;
      return false;
    }
    switch (p_[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p_ += 2;
        return true;
      case 'u':
        // Any four hex digits: a lone surrogate is taken too, and reads as U+FFFD.
        for (size_t k = 2; k < 6; ++k) {
          if (k >= left) {
            error_ = kEndOfInput;
            return false;
          }
          if (!isHex(p_[k])) break;
          if (k == 5) {
            p_ += 6;
            return true;
          }
        }
        break;
      default:
        break;
    }
    error_ = "invalid escape in string literal at offset " + std::to_string(offset(at));
    return false;
  }

  Step literal(std::string_view word, JsonKind kind, uint8_t flags) {
    const char* at = p_;
    for (char c : word) {
      if (p_ == end_) return failed(kEndOfInput);
      if (*p_ != c) return failed(fail("looking for beginning of value"));
      ++p_;
    }
    h_.value(JsonToken{offset(at), offset(p_), kind, flags});
    return Step::Done;
  }

  // A number by the JSON grammar, checked for its syntax only: its text is
  // kept, whatever its size, until a record says what it is.
  Step number() {
    const char* at = p_;
    if (*p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (p_ != end_ && isDigit(*p_)) {
      digits();
    } else {
      return failed(fail("looking for beginning of value"));
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !isDigit(*p_))
        return failed(fail("after decimal point in numeric literal"));
      digits();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return failed(fail("in exponent of numeric literal"));
      digits();
    }
    h_.value(JsonToken{offset(at), offset(p_), JsonKind::Number, 0});
    return Step::Done;
  }

  void digits() {
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  JsonHandler& h_;
  std::vector<uint8_t> open_;  // the open containers, innermost last: 1 for an object
  Error error_;
};

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

Error readJson(std::string_view text, JsonHandler& handler) {
  // Offsets are 32 bits wide; a body of 4 GiB is far beyond any reply.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return "JSON input too large";
  return Tokenizer(text, handler).run();
}

size_t countElements(std::string_view text, size_t open) {
  const char* p = text.data() + open + 1;
  const char* const end = text.data() + text.size();
  while (p != end && kSpace[static_cast<unsigned char>(*p)]) ++p;
  if (p == end || *p == ']') return 0;
  size_t commas = 0;
  size_t depth = 0;  // containers open inside the array
  while (p != end) {
    while (p != end && !kStructural[static_cast<unsigned char>(*p)]) ++p;
    if (p == end) break;
    switch (*p++) {
      case '"':
        for (;;) {
          while (p != end && kPlainInString[static_cast<unsigned char>(*p)]) ++p;
          if (p == end) break;
          const char c = *p++;
          if (c == '"') break;
          if (c == '\\' && p != end) ++p;
        }
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        if (depth == 0) return commas + 1;
        --depth;
        break;
      default:  // a comma
        if (depth == 0) ++commas;
        break;
    }
  }
  return commas + 1;
}

std::string stringText(std::string_view quoted, bool escaped) {
  std::string_view content = quoted.substr(1, quoted.size() - 2);
  if (!escaped) return std::string(content);
  std::string out;
  out.reserve(content.size());
  appendUnescaped(out, content);
  return out;
}

void appendUnescaped(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = s.find('\\', i);
    if (next == std::string_view::npos) next = s.size();
    out.append(s.substr(i, next - i));
    i = next;
    if (i + 1 >= s.size()) {
      out.append(s.substr(i));
      break;
    }
    char e = s[i + 1];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        i += 2;
        continue;
      case 'b':
        out += '\b';
        i += 2;
        continue;
      case 'f':
        out += '\f';
        i += 2;
        continue;
      case 'n':
        out += '\n';
        i += 2;
        continue;
      case 'r':
        out += '\r';
        i += 2;
        continue;
      case 't':
        out += '\t';
        i += 2;
        continue;
      default:
        break;
    }
    long unit = escapeUnit(s, i);
    if (unit < 0) {  // not an escape we know: keep it as written
      out.append(s.substr(i, 2));
      i += 2;
      continue;
    }
    i += 6;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long low = escapeUnit(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        i += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUtf8(out, cp);
  }
}
