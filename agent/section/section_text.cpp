#include "agent/section/section_text.h"

#include <algorithm>
#include <charconv>

namespace tallowbright {

namespace {

size_t textsCut = 0;

}  // namespace

void appendInt(std::string& out, int64_t v) {
  char buf[24];  // 19 digits and a sign fit
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendOneLine(std::string& out, std::string_view text) {
  bool cut = false;
  if (const size_t keep = utf8CutLength(text, kMaxFieldBytes); keep < text.size()) {
    cut = true;
    text = text.substr(0, keep);
  }
  // ASCII needs no look; other text is checked, and each replacement adds
  // two bytes, which may need a second cut.
  std::string valid;
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    valid = validUtf8(text);
    if (const size_t keep = utf8CutLength(valid, kMaxFieldBytes); keep < valid.size()) {
      cut = true;
      valid.resize(keep);
    }
    text = valid;
  }
  if (cut) ++textsCut;
  for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
}

size_t sectionTextsCut() {
  return textsCut;
}

}  // namespace tallowbright
