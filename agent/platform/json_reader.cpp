#include "agent/platform/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Numbers stay text until a record says what they are; the reader is asked
// not to convert them. The reader walks with a stack of its own, which no
// nesting depth can exhaust.
constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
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

// --- Patching --------------------------------------------------------------
// The reader departs from our reading rules in three places: it rejects a lone
// UTF-16 high surrogate escape, it rejects numbers too large for a double
// even when it is asked to keep numbers as text, and it takes a NUL byte for
// the end of the input. Where a text holds any of them, the reader gets a copy
// of the same length in which such an escape reads \ufffd, such a number reads
// 0.000... and a NUL byte reads 0x01 (which fails wherever NUL fails, at the
// same offset); the tokens keep pointing into the original text, so nothing
// of this shows.

// The length of the number at s[i] if it is one by the JSON grammar, else 0;
// `large` is set when the reader could find it too large for a double.
size_t numberLength(std::string_view s, size_t i, bool& large) {
  const size_t n = s.size();
  size_t p = i;
  if (p < n && s[p] == '-') ++p;
  size_t intBegin = p;
  if (p < n && s[p] == '0') {
    ++p;
  } else {
    while (p < n && isDigit(s[p])) ++p;
  }
  if (p == intBegin) return 0;
  large = p - intBegin >= 300;
  if (p < n && s[p] == '.') {
    size_t fracBegin = ++p;
    while (p < n && isDigit(s[p])) ++p;
    if (p == fracBegin) return 0;
  }
  if (p < n && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    size_t expBegin = p;
    while (p < n && isDigit(s[p])) ++p;
    if (p == expBegin) return 0;
    if (p - expBegin >= 3) large = true;
  }
  return p - i;
}

// What one pass over the text finds before the reader runs: the patched copy
// (see above; empty when the text can be read as it is) and the lengths of the
// long arrays, so that lists can take their memory at once instead of growing
// by doubling (which touches and copies about twice as much).
struct ArrayLength {
  uint32_t begin;  // the opening bracket
  uint32_t elements;
};

struct PreScan {
  std::string patched;
  std::vector<ArrayLength> lengths;  // by opening offset
};

// Arrays shorter than this grow cheaply; leaving them out keeps the table
// small whatever the text (at most about one entry per 32 bytes).
constexpr uint32_t kCountedLength = 16;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

PreScan preScan(std::string_view s) {
  PreScan out;
  auto patch = [&](size_t at, std::string_view with) {
    if (out.patched.empty()) out.patched.assign(s);
    std::copy(with.begin(), with.end(), out.patched.begin() + static_cast<ptrdiff_t>(at));
  };
  // The open containers: arrays with their comma count so far, objects
  // marked so their commas go uncounted. Deeper than the reader allows needs
  // no counts, as the reading fails there.
  struct Open {
    uint32_t begin;
    uint32_t commas;
    bool array;
  };
  for (size_t z = s.find('\0'); z != std::string_view::npos; z = s.find('\0', z + 1)) {
    patch(z, "\x01");
  }
  std::vector<Open> open;
  size_t depth = 0;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '-' || isDigit(c)) {
      bool large = false;
      size_t len = numberLength(s, i, large);
      if (len == 0) {
        ++i;
        continue;
      }
      if (large) patch(i, "0." + std::string(len - 2, '0'));
      i += len;
      continue;
    }
    ++i;
    switch (c) {
      case '[':
      case '{': {
        size_t j = i;
        while (j < n && isSpace(s[j])) ++j;
        if (j < n && s[j] == (c == '[' ? ']' : '}')) {  // empty: nothing to count
          i = j + 1;
          continue;
        }
        if (++depth <= kJsonMaxDepth) {
          open.push_back(Open{static_cast<uint32_t>(i - 1), 0, c == '['});
        }
        continue;
      }
      case ']':
      case '}':
        if (depth == 0) continue;
        if (depth-- <= kJsonMaxDepth) {
          const Open o = open.back();
          open.pop_back();
          if (o.array && o.commas + 1 >= kCountedLength)
            out.lengths.push_back({o.begin, o.commas + 1});
        }
        continue;
      case ',':
        if (depth > 0 && depth <= kJsonMaxDepth) ++open.back().commas;
        continue;
      case '"':
        break;
      default:
        continue;
    }
    // A string: only its escapes may need patching.
    while (i < n && s[i] != '"') {
      if (s[i] != '\\') {
        ++i;
        continue;
      }
      long unit = escapeUnit(s, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        long low = escapeUnit(s, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 12;
        } else {
          patch(i + 2, "fffd");
          i += 6;
        }
      } else {
        i += 2;
      }
    }
    ++i;
  }
  // Arrays end inner first; the reader opens them outer first.
  std::sort(out.lengths.begin(), out.lengths.end(),
            [](const ArrayLength& a, const ArrayLength& b) { return a.begin < b.begin; });
  return out;
}

// --- Reading ---------------------------------------------------------------

// The bytes the stream must look at as the reader takes them.
constexpr std::array<bool, 256> kNoted = [] {
  std::array<bool, 256> noted{};
  for (unsigned char c : std::string_view("\"\\[]{}")) noted[c] = true;
  return noted;
}();

// The reader's input. It also notes, from the bytes the reader takes, where
// the latest string and the latest brackets began, which the reader's
// callbacks do not tell. The reader calls Peek and Take for every byte, so
// both stay trivial: one look-up decides whether a byte needs noting.
class TextStream {
 public:
  using Ch = char;
  explicit TextStream(std::string_view text)
      : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

  Ch Peek() const { return pos_ == end_ ? '\0' : *pos_; }
  Ch Take() {
    if (pos_ == end_) return '\0';
    const char c = *pos_++;
    if (kNoted[static_cast<unsigned char>(c)]) note(c);
    return c;
  }
  size_t Tell() const { return static_cast<size_t>(pos_ - begin_); }
  // Write side: only used for reading in place, which we do not.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

  uint32_t offset(const char* p) const { return static_cast<uint32_t>(p - begin_); }
  // The latest string taken: where its opening quote is, whether it held a backslash.
  uint32_t stringBegin() const { return offset(quote_); }
  bool stringEscaped() const { return escaped_; }
  // The `n`th opening (closing) bracket, counting from 1: taken already, or
  // the byte the reader is about to take.
  uint32_t openBracket(uint64_t n) const {
    return n == opens_ ? offset(lastOpen_) : static_cast<uint32_t>(Tell());
  }
  uint32_t closeBracket(uint64_t n) const {
    return n == closes_ ? offset(lastClose_) : static_cast<uint32_t>(Tell());
  }

 private:
  // `c` was just taken. Inside a string only a quote that no backslash
  // escapes ends it, and brackets there are text.
  void note(char c) {
    const char* at = pos_ - 1;
    if (inString_) {
      if (at == escapedAt_) return;
      if (c == '\\') {
        escapedAt_ = pos_;
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      return;
    }
    switch (c) {
      case '"':
        inString_ = true;
        escaped_ = false;
        quote_ = at;
        break;
      case '[':
      case '{':
        ++opens_;
        lastOpen_ = at;
        break;
      case ']':
      case '}':
        ++closes_;
        lastClose_ = at;
        break;
      default:
        break;
    }
  }

  const char* begin_;
  const char* pos_;
  const char* end_;
  bool inString_ = false;
  bool escaped_ = false;
  const char* escapedAt_ = nullptr;  // the byte after the latest backslash in a string
  const char* quote_ = nullptr;
  const char* lastOpen_ = nullptr;
  const char* lastClose_ = nullptr;
  uint64_t opens_ = 0;
  uint64_t closes_ = 0;
};

// Turns the reader's callbacks into tokens with byte spans for a JsonHandler.
class TokenAdapter {
 public:
  using Ch = char;
  TokenAdapter(const TextStream& s, JsonHandler& h, const std::vector<ArrayLength>& lengths)
      : s_(s), h_(h), lengths_(lengths) {}

  bool depthExceeded() const { return depthExceeded_; }

  // Scalars are announced once their last byte is taken.
  bool Null() { return scalar(JsonKind::Null, 4, 0); }
  bool Bool(bool b) { return scalar(JsonKind::Bool, b ? 4 : 5, b ? kJsonTrue : 0); }
  bool RawNumber(const Ch*, rapidjson::SizeType length, bool) {
    return scalar(JsonKind::Number, length, 0);
  }
  bool String(const Ch*, rapidjson::SizeType, bool) {
    h_.value(JsonToken{s_.stringBegin(), pos(), JsonKind::String,
                       s_.stringEscaped() ? kJsonEscaped : uint8_t{0}});
    return true;
  }
  bool Key(const Ch*, rapidjson::SizeType, bool) {
    h_.key(s_.stringBegin(), pos(), s_.stringEscaped());
    return true;
  }
  bool StartObject() { return open(JsonKind::Object); }
  bool StartArray() { return open(JsonKind::Array); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  // Unused with numbers kept as text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  uint32_t pos() const { return static_cast<uint32_t>(s_.Tell()); }

  bool scalar(JsonKind kind, uint32_t length, uint8_t flags) {
    h_.value(JsonToken{pos() - length, pos(), kind, flags});
    return true;
  }

  bool open(JsonKind kind) {
    if (depth_ >= kJsonMaxDepth) {
      depthExceeded_ = true;
      return false;
    }
    ++depth_;
    uint32_t b = s_.openBracket(++opens_);
    JsonToken t{b, b + 1, kind, 0};
    if (kind == JsonKind::Array) t.elements = elementsAt(b);
    h_.value(t);
    return true;
  }

  // Arrays open in document order, so the table is walked once.
  uint32_t elementsAt(uint32_t begin) {
    while (next_ < lengths_.size() && lengths_[next_].begin < begin) ++next_;
    if (next_ < lengths_.size() && lengths_[next_].begin == begin) return lengths_[next_].elements;
    return 0;
  }

  bool close() {
    --depth_;
    h_.close(s_.closeBracket(++closes_) + 1);
    return true;
  }

  const TextStream& s_;
  JsonHandler& h_;
  const std::vector<ArrayLength>& lengths_;
  size_t next_ = 0;
  uint64_t opens_ = 0;
  uint64_t closes_ = 0;
  uint32_t depth_ = 0;
  bool depthExceeded_ = false;
};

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

// An escape that runs into the end of the input is truncated input.
bool escapeCutShort(std::string_view text, size_t at) {
  if (at + 1 >= text.size()) return true;
  if (text[at + 1] != 'u') return false;
  for (size_t k = at + 2; k < text.size(); ++k) {
    if (!isHex(text[k])) return false;
  }
  return at + 6 > text.size();
}

std::string describeError(rapidjson::ParseErrorCode code, size_t at, std::string_view text) {
  using namespace rapidjson;
  if (at >= text.size()) return kEndOfInput;
  unsigned char c = static_cast<unsigned char>(text[at]);
  std::string what;
  switch (code) {
    case kParseErrorDocumentRootNotSingular:
      what = "invalid character " + charText(c) + " after top-level value";
      break;
    case kParseErrorDocumentEmpty:  // a first byte that starts no value
    case kParseErrorValueInvalid:
      what = "invalid character " + charText(c) + " looking for beginning of value";
      break;
    case kParseErrorObjectMissName:
      what = "invalid character " + charText(c) + " looking for beginning of object key string";
      break;
    case kParseErrorObjectMissColon:
      what = "invalid character " + charText(c) + " after object key";
      break;
    case kParseErrorObjectMissCommaOrCurlyBracket:
      what = "invalid character " + charText(c) + " after object key:value pair";
      break;
    case kParseErrorArrayMissCommaOrSquareBracket:
      what = "invalid character " + charText(c) + " after array element";
      break;
    case kParseErrorStringUnicodeEscapeInvalidHex:
    case kParseErrorStringEscapeInvalid:
    case kParseErrorStringMissQuotationMark:
    case kParseErrorStringInvalidEncoding:
      if (c == '\\') {
        if (escapeCutShort(text, at)) return kEndOfInput;
        what = "invalid escape in string literal";
      } else {
        what = "invalid character " + charText(c) + " in string literal";
      }
      break;
    case kParseErrorNumberMissFraction:
      what = "invalid character " + charText(c) + " after decimal point in numeric literal";
      break;
    case kParseErrorNumberMissExponent:
      what = "invalid character " + charText(c) + " in exponent of numeric literal";
      break;
    default:
      what = GetParseError_En(code);
      break;
  }
  return what + " at offset " + std::to_string(at);
}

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

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

Error readJson(std::string_view text, JsonHandler& handler) {
  // Offsets are 32 bits wide; a body of 4 GiB is far beyond any reply.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return "JSON input too large";
  const PreScan scan = preScan(text);
  TextStream stream(scan.patched.empty() ? text : std::string_view(scan.patched));
  TokenAdapter adapter(stream, handler, scan.lengths);
  rapidjson::Reader reader;
  rapidjson::ParseResult ok = reader.Parse<kFlags>(stream, adapter);
  if (ok) return std::nullopt;
  if (adapter.depthExceeded()) {
    return "exceeded max depth of " + std::to_string(kJsonMaxDepth) + " at offset " +
           std::to_string(ok.Offset());
  }
  return describeError(ok.Code(), ok.Offset(), text);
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

// Simple case folding maps an ASCII letter only to its other case, with two
// exceptions that fold onto ASCII from outside it: U+212A KELVIN SIGN folds to
// 'k' and U+017F LATIN SMALL LETTER LONG S to 's'. Our keys are all ASCII, so
// these are the only non-ASCII characters that can match them.
bool keyEqualsFolded(std::string_view key, std::string_view name) {
  size_t i = 0, j = 0;
  while (i < key.size() && j < name.size()) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    char want = asciiLower(name[j]);
    if (c < 0x80) {
      if (asciiLower(static_cast<char>(c)) != want) return false;
      ++i;
    } else if (want == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
    ++j;
  }
  return i == key.size() && j == name.size();
}
