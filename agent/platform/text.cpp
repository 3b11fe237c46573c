#include "agent/platform/text.h"

#include <utility>

namespace tallowbright {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Characters that are not printable: controls, format characters, separators
// other than the ASCII space, surrogates, private use and noncharacters.
bool isPrintable(int32_t r) {
  static constexpr std::pair<int32_t, int32_t> kHidden[] = {
      {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},    {0x0890, 0x0891},
      {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},    {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},    {0x3000, 0x3000},
      {0xD800, 0xF8FF},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},    {0xFFF0, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
  };
  if ((r & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF of every plane
  for (const auto& [lo, hi] : kHidden) {
    if (r < lo) return true;
    if (r <= hi) return false;
  }
  return true;
}

}  // namespace

size_t utf8LeadLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

Utf8Char decodeUtf8(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  const size_t len = utf8LeadLength(b0);
  if (len == 1) return {-1, 1};
  // The second byte's range shuts out overlong forms (E0, F0), encoded
  // surrogates (ED) and code points past U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  int32_t r = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return {-1, i};
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return {-1, i};
    r = (r << 6) | (c & 0x3F);
  }
  return {r, len};
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t plain = 0;  // start of the valid bytes not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (c.rune < 0) {
      out.append(text.substr(plain, i - plain));
      out += "\xEF\xBF\xBD";
      plain = i + c.size;
    }
    i += c.size;
  }
  out.append(text.substr(plain));
  return out;
}

size_t utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // Only a sequence that starts at most three bytes before the limit can be
  // split by it; further back, continuation bytes are stray ones.
  for (size_t back = 0; back < 4 && back <= limit; ++back) {
    const size_t at = limit - back;
    const auto b = static_cast<unsigned char>(text[at]);
    if (isContinuation(b)) continue;
    if (back == 0) return limit;  // the limit falls before a character of its own
    return at + utf8LeadLength(b) > limit ? at : limit;
  }
  return limit;
}

std::string oneLineText(std::string_view text, size_t maxBytes) {
  constexpr std::string_view kEllipsis = "...";
  // Replacements only lengthen a text, so what follows its first
  // maxBytes + 1 bytes is cut away whatever it holds: a huge text is not
  // copied whole.
  std::string line = validUtf8(text.substr(0, maxBytes + 1));
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  if (line.size() > maxBytes) {
    line.resize(utf8CutLength(line, maxBytes - kEllipsis.size()));
    line += kEllipsis;
  }
  return line;
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// Simple case folding maps an ASCII letter only to its other case, with two
// exceptions that fold onto ASCII from outside it; the names compared are all
// ASCII, so these are the only non-ASCII characters that can match them.
bool equalsFolded(std::string_view text, std::string_view name) {
  size_t i = 0, j = 0;
  while (i < text.size() && j < name.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char want = asciiLower(name[j]);
    if (c < 0x80) {
      if (asciiLower(static_cast<char>(c)) != want) return false;
      ++i;
    } else if (want == 'k' && text.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (want == 's' && text.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
    ++j;
  }
  return i == text.size() && j == name.size();
}

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const Utf8Char u = decodeUtf8(text.substr(i));
      if (u.rune < 0) {
        out += "\\ufffd";  // each byte on its own
        ++i;
      } else {
        // U+2028 and U+2029 end lines in JavaScript, so they go out escaped.
        if (u.rune == 0x2028 || u.rune == 0x2029) {
          out += u.rune == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
          out.append(text.substr(i, u.size));
        }
        i += u.size;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '<':
      case '>':
      case '&':
        // Kept out of the body as such so that it is safe to embed in HTML.
        out += "\\u00";
        appendHex(out, c, 2);
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          appendHex(out, c, 2);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Char u = decodeUtf8(text);
    const int32_t r = u.rune;
    size_t width = u.size;
    if (r < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      width = 1;  // each byte on its own
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrintable(r)) {
      out.append(text.substr(0, width));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            appendHex(out, static_cast<uint32_t>(r), 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, static_cast<uint32_t>(r), 4);
          } else {
            out += "\\U";
            appendHex(out, static_cast<uint32_t>(r), 8);
          }
      }
    }
    text.remove_prefix(width);
  }
  out += '"';
  return out;
}

std::string escapeLogText(std::string_view text, LogQuotes quotes) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u == '\n') {
      out += "\\n";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      appendHex(out, u, 2);
    } else if ((u == '"' || u == '\\') && quotes == LogQuotes::Escaped) {
      out += '\\';
      out += text[i];
    } else if (u == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // U+0080 to U+009F: terminals take some of them for control sequences.
      out += "\\u00";
      appendHex(out, static_cast<unsigned char>(text[++i]), 2);
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string quoteForLog(std::string_view text) {
  return '"' + escapeLogText(text, LogQuotes::Escaped) + '"';
}

std::string cutForLog(std::string_view value, std::string (*form)(std::string_view)) {
  if (value.size() <= kLogValueLimit) return form(value);
  return form(value.substr(0, kLogValueLimit)) + "... (" + std::to_string(value.size()) + " bytes)";
}

}  // namespace tallowbright
