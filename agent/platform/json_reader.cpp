#include "agent/platform/json_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The reader runs "in place" only so that it hands strings and numbers over
// without first copying them to a stack of its own: the stream below drops
// whatever it is asked to write, and the text is never changed. Values are
// taken from the text by their spans instead.
constexpr unsigned kBaseFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseInsituFlag;
constexpr unsigned kFirstValueFlags = kBaseFlags | rapidjson::kParseStopWhenDoneFlag;
// The reader walks a text either with a stack of its own, which no nesting can
// exhaust, or by recursion, which takes a tenth less time on a reply. Texts
// nested no deeper than this (replies nest about ten levels) are walked by
// recursion, all others with the reader's stack; both walks read the same and
// fail the same.
constexpr size_t kRecursiveDepth = 128;
constexpr unsigned kIterative = rapidjson::kParseIterativeFlag;
constexpr char kEndOfInput[] = "unexpected end of JSON input";

// --- Screening -------------------------------------------------------------
// RapidJSON's reader departs from plain JSON in two places: between tokens it
// takes a raw NUL byte for the end of the input (inside a string a NUL already
// fails), and it rejects a lone UTF-16 surrogate escape. (A third, numbers too
// large for a double, is met by the number scanner further down.) One pass
// ahead of it finds those spots; when there are any, the reader gets a copy of
// the same length in which such a NUL becomes 0x01 (still an error at the same
// offset) and a lone surrogate escape becomes \ufffd. The tokens keep pointing
// into the original text, so nothing of this shows. The same pass counts the
// elements of every array.

struct Screening {
  std::string patched;       // empty when the text can be read as it is
  size_t valueEstimate = 1;  // upper bound of the number of values
  bool tooDeep = false;      // more open brackets than the depth limit
  size_t maxDepth = 0;       // the deepest nesting of brackets
  // Values directly inside each array, by the array's place among all arrays
  // in document order: the decoder reserves its lists with them.
  std::vector<uint32_t> arrayCounts;
};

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

// Strings make up most of a reply, so they are crossed eight bytes at a time:
// a byte of x ^ (kOnes * c) is zero where x holds c, and (v - kOnes) & ~v &
// kHighs flags zero bytes. The lowest flagged byte is exact; higher ones may be
// false alarms, and are never looked at. Loads are little-endian here.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

uint64_t zeroBytes(uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}

// Flags the bytes of x that end a run of plain string text: a quote, a
// backslash, or a control character (< 0x20).
uint64_t stringStops(uint64_t x) {
  uint64_t control = (x - kOnes * 0x20) & ~x & kHighs;
  return zeroBytes(x ^ (kOnes * '"')) | zeroBytes(x ^ (kOnes * '\\')) | control;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The patched copy for the reader (see above), or an empty string when no
// byte needs patching after all.
std::string patchForReader(std::string_view s) {
  std::string patched;
  auto patch = [&](size_t at, std::string_view with) {
    if (patched.empty()) patched.assign(s);
    std::copy(with.begin(), with.end(), patched.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    char c = s[i++];
    if (c == '\0') patch(i - 1, "\x01");
    if (c != '"') continue;
    // A string: a NUL byte in it fails the reading anyway; escapes may need patching.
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
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        patch(i + 2, "fffd");
        i += 6;
      } else {
        i += 2;
      }
    }
    ++i;
  }
  return patched;
}

#if !defined(__SSE2__)
bool isScreenStop(char c) {
  return c == '"' || c == '\\' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '\0';
}
#endif

// One bit for each of the 16 bytes at p (of which `avail` exist) that the
// first pass looks at: quotes, backslashes, brackets, commas and NUL bytes.
uint32_t screenStops(const char* p, size_t avail) {
  uint32_t bits = 0;
#if defined(__SSE2__)
  alignas(16) char tail[16] = {};
  if (avail < 16) std::memcpy(tail, p, avail);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(avail < 16 ? tail : p));
  // x | 0x20 turns '[' into '{' and ']' into '}', and no other byte into either.
  const __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
  const __m128i quotes =
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
  const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                        _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
  const __m128i others =
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), _mm_cmpeq_epi8(x, _mm_setzero_si128()));
  bits = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, brackets), others)));
#else
  for (size_t k = 0; k < 16 && k < avail; ++k) {
    if (isScreenStop(p[k])) bits |= 1u << k;
  }
#endif
  if (avail < 16) bits &= (1u << avail) - 1;
  return bits;
}

// One pass over the text, sixteen bytes at a time, looking only at quotes,
// backslashes, brackets, commas and NUL bytes. It counts, and notes whether
// the text has a NUL byte or a \u escape at all, which only then get the
// slower pass that patches them.
Screening screen(std::string_view s) {
  Screening r;
  const size_t n = s.size();
  bool mayNeedPatch = false;
  bool inString = false;
  size_t escaped = 0;  // bytes before this one are escaped and do not count
  size_t commas = 0, opens = 0, depth = 0;
  // Per open container: the index of its count for an array, or -1 for an object.
  std::vector<int64_t> levels;
  for (size_t block = 0; block < n; block += 16) {
    for (uint32_t bits = screenStops(s.data() + block, n - block); bits != 0; bits &= bits - 1) {
      const size_t i = block + static_cast<size_t>(__builtin_ctz(bits));
      if (i < escaped) continue;
      const char c = s[i];
      if (inString) {
        // Brackets, commas and NUL bytes inside a string do not count (the
        // reader fails on a NUL there anyway).
        if (c == '"') {
          inString = false;
        } else if (c == '\\') {
          if (i + 1 < n && s[i + 1] == 'u') mayNeedPatch = true;
          escaped = i + 2;
        }
        continue;
      }
      switch (c) {
        case '"':
          inString = true;
          break;
        case ',':
          ++commas;
          if (!levels.empty() && levels.back() >= 0 && depth <= levels.size()) {
            ++r.arrayCounts[static_cast<size_t>(levels.back())];
          }
          break;
        case '[':
        case '{':
          ++opens;
          // Past the depth limit the reading fails before it meets any array
          // that follows, so nothing more needs counting.
          r.maxDepth = std::max(r.maxDepth, depth + 1);
          if (++depth > kJsonMaxDepth) {
            r.tooDeep = true;
          } else if (c == '[') {
            // An array holds one element more than its commas, unless it is empty.
            size_t j = i + 1;
            while (j < n && isBlank(s[j])) ++j;
            levels.push_back(static_cast<int64_t>(r.arrayCounts.size()));
            r.arrayCounts.push_back(j < n && s[j] == ']' ? 0 : 1);
          } else {
            levels.push_back(-1);
          }
          break;
        case ']':
        case '}':
          if (depth > 0 && depth-- <= levels.size()) levels.pop_back();
          break;
        case '\0':
          mayNeedPatch = true;
          break;
        default:  // a backslash between tokens: the reader rejects it
          break;
      }
    }
  }
  // Every value but the first of each container (and the top level) follows a comma.
  r.valueEstimate = std::min(commas + opens + 1, n + 1);
  if (mayNeedPatch) r.patched = patchForReader(s);
  return r;
}

// --- Reading ---------------------------------------------------------------

// The reader's position lives outside the stream object, so every copy of the
// stream that the reader makes moves the same cursor and the tree builder can
// see where the reader stands when it calls back.
struct Cursor {
  const char* begin;
  const char* pos;
  const char* end;
  bool escaped = false;              // the string being read so far holds a backslash
  const char* tokenBegin = nullptr;  // first byte of the string or number being read
};

class CursorStream {
 public:
  using Ch = char;
  explicit CursorStream(Cursor* c) : c_(c) {}
  Ch Peek() const { return c_->pos < c_->end ? *c_->pos : '\0'; }
  Ch Take() { return c_->pos < c_->end ? *c_->pos++ : '\0'; }
  size_t Tell() const { return static_cast<size_t>(c_->pos - c_->begin); }
  // Moves to the next quote, backslash or control character inside a string.
  void skipPlainStringText() {
    const char* p = c_->pos;
    const char* end = c_->end;
    while (p + 8 <= end) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      uint64_t hit = stringStops(x);
      if (hit != 0) {
        p += __builtin_ctzll(hit) / 8;
        break;
      }
      p += 8;
    }
    if (p + 8 > end) {
      while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    }
    c_->pos = p;
    // Every escape is met here first: the reader comes back after each one.
    if (p < end && *p == '\\') c_->escaped = true;
  }
  // Write side: discards everything. PutBegin starts every string; PutEnd
  // counts the string's terminator only, which the reader subtracts again.
  Ch* PutBegin() {
    c_->escaped = false;
    c_->tokenBegin = c_->pos - 1;  // the opening quote, just taken
    return nullptr;
  }
  const char* markTokenBegin() { return c_->tokenBegin = c_->pos; }
  const char* end() const { return c_->end; }
  void moveTo(const char* p) { c_->pos = p; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 1; }

 private:
  Cursor* c_;
};

}  // namespace

// The reader hands every character of a string to the stream one at a time
// unless the stream offers a way to cross plain characters in one go, which
// it looks for under this name. Ours drops what is written anyway, so crossing
// a run of plain characters is only moving the cursor.
template <>
template <>
inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>::ScanCopyUnescapedString<
    CursorStream, CursorStream>(CursorStream& is, CursorStream&) {
  is.skipPlainStringText();
}

namespace {

// Turns the reader's callbacks into tokens with byte spans for a JsonHandler.
class TokenAdapter {
 public:
  using Ch = char;
  // `recursive`: the reader walks by recursion, which announces a container
  // after taking its bracket; its own stack announces it before.
  TokenAdapter(const Cursor* cursor, JsonHandler& h, const std::vector<uint32_t>& arrayCounts,
               bool recursive)
      : cur_(cursor), h_(h), arrayCounts_(arrayCounts), bracketTaken_(recursive ? 1 : 0) {}

  bool depthExceeded() const { return depthExceeded_; }

  // Literals are announced right after their last letter.
  bool Null() { return scalar(JsonKind::Null, 4, 0); }
  bool Bool(bool b) { return scalar(JsonKind::Bool, b ? 4 : 5, b ? kJsonTrue : 0); }
  // Strings and numbers note where they began while they are crossed.
  bool RawNumber(const Ch*, rapidjson::SizeType, bool) {
    return token(JsonKind::Number, tokenBegin(), 0);
  }
  bool String(const Ch*, rapidjson::SizeType, bool) {
    return token(JsonKind::String, tokenBegin(), escaped() ? kJsonEscaped : 0);
  }
  bool Key(const Ch*, rapidjson::SizeType, bool) {
    h_.key(tokenBegin(), pos(), escaped());
    return true;
  }
  bool StartObject() { return open(JsonKind::Object, 0); }
  bool StartArray() {
    uint32_t count = arrayIndex_ < arrayCounts_.size() ? arrayCounts_[arrayIndex_] : 0;
    ++arrayIndex_;
    return open(JsonKind::Array, count);
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool EndArray(rapidjson::SizeType) { return close(); }
  // Unused with numbers kept as text.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  uint32_t pos() const { return static_cast<uint32_t>(cur_->pos - cur_->begin); }

  uint32_t tokenBegin() const { return static_cast<uint32_t>(cur_->tokenBegin - cur_->begin); }

  // Whether the string just read held a backslash.
  bool escaped() const { return cur_->escaped; }

  bool token(JsonKind kind, uint32_t begin, uint8_t flags) {
    h_.value(JsonToken{begin, pos(), 0, kind, flags});
    return true;
  }

  bool scalar(JsonKind kind, uint32_t length, uint8_t flags) {
    return token(kind, pos() - length, flags);
  }

  bool open(JsonKind kind, uint32_t count) {
    if (depth_ >= kJsonMaxDepth) {
      depthExceeded_ = true;
      return false;
    }
    ++depth_;
    uint32_t b = pos() - bracketTaken_;
    h_.value(JsonToken{b, b + 1, count, kind, 0});
    return true;
  }

  bool close() {
    --depth_;
    h_.close(pos() + 1 - bracketTaken_);
    return true;
  }

  const Cursor* cur_;
  JsonHandler& h_;
  const std::vector<uint32_t>& arrayCounts_;
  const uint32_t bracketTaken_;  // 1 where a bracket is announced after it was taken
  size_t arrayIndex_ = 0;
  uint32_t depth_ = 0;
  bool depthExceeded_ = false;
};

// Builds the tree from the tokens.
class TreeBuilder final : public JsonHandler {
 public:
  explicit TreeBuilder(std::vector<JsonNode>& nodes) : nodes_(nodes) {}

  void value(const JsonToken& t) override {
    JsonNode node;
    node.begin = t.begin;
    node.end = t.end;
    node.kind = t.kind;
    node.flags = t.flags;
    if (!open_.empty() && nodes_[open_.back()].kind == JsonKind::Object) {
      node.keyBegin = keyBegin_;
      node.keyEnd = keyEnd_;
      if (keyEscaped_) node.flags |= kJsonKeyEscaped;
    }
    node.after = static_cast<uint32_t>(nodes_.size() + 1);
    nodes_.push_back(node);
    if (t.kind == JsonKind::Array || t.kind == JsonKind::Object) {
      open_.push_back(static_cast<uint32_t>(nodes_.size() - 1));
    }
  }
  void key(uint32_t begin, uint32_t end, bool escaped) override {
    keyBegin_ = begin;
    keyEnd_ = end;
    keyEscaped_ = escaped;
  }
  void close(uint32_t end) override {
    JsonNode& node = nodes_[open_.back()];
    open_.pop_back();
    node.end = end;
    node.after = static_cast<uint32_t>(nodes_.size());
  }

 private:
  std::vector<JsonNode>& nodes_;
  std::vector<uint32_t> open_;
  uint32_t keyBegin_ = 0;
  uint32_t keyEnd_ = 0;
  bool keyEscaped_ = false;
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

// Numbers: the reader's own scanner also works out every number's value and
// fails on numbers too large for a double, which a text holding one in a member
// nobody reads must not do; numbers are kept as text anyway and are only
// judged when they are read into a record. This scanner checks the JSON number
// grammar alone, failing with the reader's own errors at the same offsets.
struct NumberScan {
  rapidjson::ParseErrorCode error = rapidjson::kParseErrorNone;
  size_t offset = 0;
};

// Crosses one number and hands it to the adapter.
NumberScan scanNumber(CursorStream& s, TokenAdapter& handler) {
  using namespace rapidjson;
  const char* const begin = s.markTokenBegin();
  const char* const end = s.end();
  const char* p = begin;
  auto digitAt = [&](const char* q) { return q < end && isDigit(*q); };
  auto failAt = [&](ParseErrorCode code, const char* q) {
    s.moveTo(q);
    return NumberScan{code, s.Tell()};
  };
  if (p < end && *p == '-') ++p;
  if (p < end && *p == '0') {
    ++p;
  } else if (digitAt(p)) {
    while (digitAt(++p)) {
    }
  } else {
    return failAt(kParseErrorValueInvalid, p);
  }
  if (p < end && *p == '.') {
    if (!digitAt(++p)) return failAt(kParseErrorNumberMissFraction, p);
    while (digitAt(++p)) {
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digitAt(p)) return failAt(kParseErrorNumberMissExponent, p);
    while (digitAt(++p)) {
    }
  }
  s.moveTo(p);
  if (!handler.RawNumber(nullptr, static_cast<SizeType>(p - begin), false)) {
    return {kParseErrorTermination, s.Tell() - static_cast<size_t>(p - begin)};
  }
  return {};
}

}  // namespace

// The reader looks for its number scanner under this name, once for each set
// of flags it is run with.
#define JSON_NUMBER_SCANNER(flags)                                                         \
  template <>                                                                              \
  template <>                                                                              \
  inline void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>::ParseNumber< \
      flags, CursorStream, TokenAdapter>(CursorStream & is, TokenAdapter & handler) {      \
    NumberScan scan = scanNumber(is, handler);                                             \
    if (scan.error != kParseErrorNone) RAPIDJSON_PARSE_ERROR(scan.error, scan.offset);     \
  }
JSON_NUMBER_SCANNER(kBaseFlags)
JSON_NUMBER_SCANNER(kFirstValueFlags)
JSON_NUMBER_SCANNER(kBaseFlags | kIterative)
JSON_NUMBER_SCANNER(kFirstValueFlags | kIterative)
#undef JSON_NUMBER_SCANNER

namespace {

template <unsigned flags>
rapidjson::ParseResult walk(CursorStream& stream, TokenAdapter& adapter) {
  rapidjson::Reader reader;
  return reader.Parse<flags>(stream, adapter);
}

Error read(std::string_view text, JsonHandler& handler, bool firstValueOnly,
           std::vector<JsonNode>* treeNodes, bool mayRecurse = true) {
  // Offsets are 32 bits wide; a body of 4 GiB is far beyond any reply.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return "JSON input too large";

  Screening s = screen(text);
  if (treeNodes != nullptr && !s.tooDeep) treeNodes->reserve(s.valueEstimate);
  std::string_view input = s.patched.empty() ? text : std::string_view(s.patched);

  Cursor cursor{input.data(), input.data(), input.data() + input.size()};
  CursorStream stream(&cursor);
  const bool recursive = mayRecurse && s.maxDepth <= kRecursiveDepth;
  TokenAdapter adapter(&cursor, handler, s.arrayCounts, recursive);
  rapidjson::ParseResult ok;
  if (recursive) {
    ok = firstValueOnly ? walk<kFirstValueFlags>(stream, adapter)
                        : walk<kBaseFlags>(stream, adapter);
  } else {
    ok = firstValueOnly ? walk<kFirstValueFlags | kIterative>(stream, adapter)
                        : walk<kBaseFlags | kIterative>(stream, adapter);
  }
  if (!ok) {
    if (adapter.depthExceeded()) {
      return "exceeded max depth of " + std::to_string(kJsonMaxDepth) + " at offset " +
             std::to_string(ok.Offset());
    }
    return describeError(ok.Code(), ok.Offset(), text);
  }
  return std::nullopt;
}

Error parse(std::string_view text, JsonTree& out, bool firstValueOnly) {
  out.text = text;
  out.nodes.clear();
  TreeBuilder builder(out.nodes);
  Error e = read(text, builder, firstValueOnly, &out.nodes);
  if (e) out.nodes.clear();
  return e;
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

std::string_view JsonTree::raw(uint32_t i) const {
  const JsonNode& n = nodes[i];
  return text.substr(n.begin, n.end - n.begin);
}

std::string JsonTree::stringValue(uint32_t i) const {
  const JsonNode& n = nodes[i];
  return stringText(text.substr(n.begin, n.end - n.begin), (n.flags & kJsonEscaped) != 0);
}

std::string stringText(std::string_view quoted, bool escaped) {
  std::string_view content = quoted.substr(1, quoted.size() - 2);
  if (!escaped) return std::string(content);
  std::string out;
  out.reserve(content.size());
  appendUnescaped(out, content);
  return out;
}

std::string_view JsonTree::key(uint32_t i, std::string& scratch) const {
  const JsonNode& n = nodes[i];
  if (n.keyEnd < n.keyBegin + 2) return {};
  std::string_view content = text.substr(n.keyBegin + 1, n.keyEnd - n.keyBegin - 2);
  if (!(n.flags & kJsonKeyEscaped)) return content;
  scratch.clear();
  appendUnescaped(scratch, content);
  return scratch;
}

Error parseJson(std::string_view text, JsonTree& out) {
  return parse(text, out, false);
}

Error parseFirstJsonValue(std::string_view text, JsonTree& out) {
  return parse(text, out, true);
}

Error readJson(std::string_view text, JsonHandler& handler, bool firstValueOnly) {
  return read(text, handler, firstValueOnly, nullptr);
}

Error readJsonIteratively(std::string_view text, JsonHandler& handler, bool firstValueOnly) {
  return read(text, handler, firstValueOnly, nullptr, false);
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
