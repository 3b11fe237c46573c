#include "agent/platform/json_reader.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "agent/platform/text.h"

namespace tallowbright {

// A small cursor of our own: the reading rules (numbers kept as text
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

// The look ahead of countElements reads the text in blocks of 64 bytes, one
// bit per byte: it has no branch per byte or per token to mispredict.
constexpr size_t kBlock = 64;

struct BlockMasks {
  uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

// '[' and '{' differ only in the bit 0x20, and so do ']' and '}'.
BlockMasks classify(const char* block) {
  BlockMasks m;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lowerBit = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  auto bits = [](__m128i eq, int shift) {
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(eq))) << shift;
  };
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i folded = _mm_or_si128(v, lowerBit);
    m.quote |= bits(_mm_cmpeq_epi8(v, quote), 16 * i);
    m.backslash |= bits(_mm_cmpeq_epi8(v, backslash), 16 * i);
    m.comma |= bits(_mm_cmpeq_epi8(v, comma), 16 * i);
    m.open |= bits(_mm_cmpeq_epi8(folded, open), 16 * i);
    m.close |= bits(_mm_cmpeq_epi8(folded, close), 16 * i);
  }
#else
  for (size_t i = 0; i < kBlock; ++i) {
    const char c = block[i];
    const char folded = static_cast<char>(c | 0x20);
    m.quote |= uint64_t{c == '"'} << i;
    m.backslash |= uint64_t{c == '\\'} << i;
    m.comma |= uint64_t{c == ','} << i;
    m.open |= uint64_t{folded == '{'} << i;
    m.close |= uint64_t{folded == '}'} << i;
  }
#endif
  return m;
}

// The bytes that a backslash escapes: each backslash not itself escaped
// escapes the byte after it, the first byte of the next block included.
// (Valid text has backslashes in strings only.)
uint64_t escapedBytes(uint64_t backslash, bool& carry) {
  uint64_t escaped = 0;
  if (carry) {
    escaped = 1;
    backslash &= ~uint64_t{1};
  }
  carry = false;
  while (backslash != 0) {
    const int at = std::countr_zero(backslash);
    if (at == 63) {
      carry = true;
      break;
    }
    escaped |= uint64_t{1} << (at + 1);
    backslash &= ~(uint64_t{3} << at);
  }
  return escaped;
}

// The set bits of a mask that has few: a loop over them costs less than the
// population count of a target without its instruction, a library call.
int bitCount(uint64_t x) {
  int n = 0;
  for (; x != 0; x &= x - 1) ++n;
  return n;
}

// Bit i is the parity of the set bits 0..i: the bytes from an opening quote up
// to its closing quote (not included).
uint64_t prefixXor(uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

constexpr std::array<bool, 256> kSpace = [] {
  std::array<bool, 256> space{};
  for (unsigned char c : std::string_view(" \t\n\r")) space[c] = true;
  return space;
}();

// The first byte at or after p that is not plain string content (or end).
// Sixteen bytes at a time where the text has them: a string's length is no
// branch to mispredict then.
const char* plainRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lastControl = _mm_set1_epi8(0x1f);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && kPlainInString[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The first byte at or after p that is not a digit (or end).
const char* digitRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  while (end - p >= 16) {
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(v, nine), v);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(digit)) ^ 0xffffu;
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p != end && isDigit(*p)) ++p;
  return p;
}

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

}  // namespace

JsonCursor::JsonCursor(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
  // Offsets are 32 bits wide; a body of 4 GiB is far beyond any reply.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) failed("JSON input too large");
}

JsonToken JsonCursor::next() {
  opened_ = false;
  switch (state_) {
    case State::Value:
      return value();
    case State::FirstValue:
      return firstValue();
    case State::AfterValue:
      return afterValue();
    case State::Done:
      return JsonToken{offset(p_), offset(p_), JsonKind::End, 0};
    case State::Failed:
      break;
  }
  return JsonToken{offset(p_), offset(p_), JsonKind::Error, 0};
}

// Containers are kept on a stack of our own, so no nesting depth can exhaust
// the call stack.
void JsonCursor::skip() {
  if (!opened_) return;
  const size_t outer = open_.size() - 1;
  while (open_.size() > outer) {
    if (next().kind() == JsonKind::Error) return;
  }
}

// The scanning loops run on a local pointer: p_ is a member, which the byte
// loads could alias as far as the compiler knows, so a loop on it would
// store it back on every byte.
void JsonCursor::skipSpace() {
  const char* p = p_;
  while (p != end_ && kSpace[static_cast<unsigned char>(*p)]) ++p;
  p_ = p;
}

JsonToken JsonCursor::failed(Error e) {
  error_ = std::move(e);
  state_ = State::Failed;
  return JsonToken{offset(p_), offset(p_), JsonKind::Error, 0};
}

// Fails at the byte under p_ (or at the end of the input) with `where`
// telling what the reading looked for there.
JsonToken JsonCursor::failAt(std::string_view where) {
  if (p_ == end_) return failed(kEndOfInput);
  return failed("invalid character " + charText(static_cast<unsigned char>(*p_)) + " " +
                std::string(where) + " at offset " + std::to_string(offset(p_)));
}

JsonToken JsonCursor::value() {
  skipSpace();
  if (p_ == end_) return failed(kEndOfInput);
  const char* at = p_;
  switch (*p_) {
    case '"': {
      bool escaped = false;
      if (!string(escaped)) return next();
      state_ = State::AfterValue;
      return JsonToken{offset(at), offset(p_), JsonKind::String,
                       escaped ? kJsonEscaped : uint8_t{0}};
    }
    case '{':
    case '[': {
      const bool object = *p_ == '{';
      if (open_.size() >= kJsonMaxDepth) {
        return failed("exceeded max depth of " + std::to_string(kJsonMaxDepth) + " at offset " +
                      std::to_string(offset(p_)));
      }
      ++p_;
      open_.push_back(object);
      state_ = State::FirstValue;
      opened_ = true;
      return JsonToken{offset(at), offset(p_), object ? JsonKind::Object : JsonKind::Array, 0};
    }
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

// Right after an opening bracket: the container closes at once, or its first
// value (an object: its first key) comes.
JsonToken JsonCursor::firstValue() {
  skipSpace();
  if (p_ == end_) return failed(kEndOfInput);
  const bool object = open_.back();
  if (*p_ == (object ? '}' : ']')) {
    const char* at = p_++;
    open_.pop_back();
    state_ = State::AfterValue;
    return JsonToken{offset(at), offset(p_), JsonKind::Close, 0};
  }
  return object ? key() : value();
}

// A value ended: what follows it closes a container, or separates it from
// the next value, or ends the text.
JsonToken JsonCursor::afterValue() {
  skipSpace();
  if (open_.empty()) {
    if (p_ != end_) return failAt("after top-level value");
    state_ = State::Done;
    return JsonToken{offset(p_), offset(p_), JsonKind::End, 0};
  }
  if (p_ == end_) return failed(kEndOfInput);
  const bool object = open_.back();
  const char c = *p_;
  if (c == ',') {
    ++p_;
    return object ? key() : value();
  }
  if (c != (object ? '}' : ']')) {
    return failAt(object ? "after object key:value pair" : "after array element");
  }
  const char* at = p_++;
  open_.pop_back();
  return JsonToken{offset(at), offset(p_), JsonKind::Close, 0};
}

// A member's key and its colon; its value comes next.
JsonToken JsonCursor::key() {
  skipSpace();
  if (p_ == end_ || *p_ != '"') return failAt("looking for beginning of object key string");
  const char* at = p_;
  bool escaped = false;
  if (!string(escaped)) return next();
  const char* keyEnd = p_;
  skipSpace();
  if (p_ == end_ || *p_ != ':') return failAt("after object key");
  ++p_;
  state_ = State::Value;
  return JsonToken{offset(at), offset(keyEnd), JsonKind::Key, escaped ? kJsonEscaped : uint8_t{0}};
}

// A string from its opening quote (under p_) to one past its closing quote.
// Escapes are only checked here; they are resolved when the text is asked for.
bool JsonCursor::string(bool& escaped) {
  ++p_;
  for (;;) {
    p_ = plainRun(p_, end_);
    if (p_ == end_) {
      failed(kEndOfInput);
      return false;
    }
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') {
      failAt("in string literal");
      return false;
    }
    escaped = true;
    if (!escape()) return false;
  }
}

// The escape whose backslash is under p_.
bool JsonCursor::escape() {
  const char* at = p_;
  const size_t left = static_cast<size_t>(end_ - p_);
  if (left < 2) {
    failed(kEndOfInput);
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
          failed(kEndOfInput);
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
  failed("invalid escape in string literal at offset " + std::to_string(offset(at)));
  return false;
}

JsonToken JsonCursor::literal(std::string_view word, JsonKind kind, uint8_t flags) {
  const char* at = p_;
  for (char c : word) {
    if (p_ == end_) return failed(kEndOfInput);
    if (*p_ != c) return failAt("looking for beginning of value");
    ++p_;
  }
  state_ = State::AfterValue;
  return JsonToken{offset(at), offset(p_), kind, flags};
}

// A number by the JSON grammar, checked for its syntax only: its text is
// kept, whatever its size, until a record says what it is.
JsonToken JsonCursor::number() {
  const char* at = p_;
  auto digits = [this] { p_ = digitRun(p_, end_); };
  if (*p_ == '-') ++p_;
  if (p_ != end_ && *p_ == '0') {
    ++p_;
  } else if (p_ != end_ && isDigit(*p_)) {
    digits();
  } else {
    return failAt("looking for beginning of value");
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return failAt("after decimal point in numeric literal");
    digits();
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return failAt("in exponent of numeric literal");
    digits();
  }
  state_ = State::AfterValue;
  return JsonToken{offset(at), offset(p_), JsonKind::Number, 0};
}

size_t countElements(std::string_view text, size_t open) {
  const char* p = text.data() + open + 1;
  const char* const end = text.data() + text.size();
  while (p != end && kSpace[static_cast<unsigned char>(*p)]) ++p;
  if (p == end || *p == ']') return 0;
  size_t commas = 0;
  uint64_t depth = 0;        // containers open inside the array
  uint64_t inString = 0;     // all ones while a string runs on from the last block
  bool escapeCarry = false;  // the last block ended on an unpaired backslash
  char tail[kBlock];
  while (p != end) {
    const char* block = p;
    if (static_cast<size_t>(end - p) < kBlock) {
      // The last few bytes, padded with spaces, which change nothing.
      std::memset(tail, ' ', kBlock);
      std::memcpy(tail, p, static_cast<size_t>(end - p));
      block = tail;
      p = end;
    } else {
      p += kBlock;
    }
    const BlockMasks m = classify(block);
    const uint64_t escaped = escapedBytes(m.backslash, escapeCarry);
    const uint64_t inside = prefixXor(m.quote & ~escaped) ^ inString;
    inString = uint64_t{0} - (inside >> 63);
    const uint64_t opens = m.open & ~inside;
    const uint64_t closes = m.close & ~inside;
    uint64_t pendingCommas = m.comma & ~inside;
    // A block whose closes cannot bring the depth back to the array's own
    // level only moves the depth.
    const auto closeCount = static_cast<uint64_t>(bitCount(closes));
    if (depth > closeCount) {
      depth = depth + static_cast<uint64_t>(bitCount(opens)) - closeCount;
      continue;
    }
    for (uint64_t brackets = opens | closes; brackets != 0; brackets &= brackets - 1) {
      const uint64_t bit = brackets & (uint64_t{0} - brackets);
      const uint64_t before = bit - 1;
      if (depth == 0) commas += static_cast<size_t>(bitCount(pendingCommas & before));
      pendingCommas &= ~before;
      if ((opens & bit) != 0) {
        ++depth;
      } else if (depth == 0) {
        return commas + 1;
      } else {
        --depth;
      }
    }
    if (depth == 0) commas += static_cast<size_t>(bitCount(pendingCommas));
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

}  // namespace tallowbright
