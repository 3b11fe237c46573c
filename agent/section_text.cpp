#include "agent/section_text.h"

#include <charconv>

namespace {

size_t textsCut = 0;

}  // namespace

void appendInt(std::string& out, int64_t v) {
  char buf[24];  // 19 digits and a sign fit
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendOneLine(std::string& out, std::string_view text) {
  const size_t keep = utf8CutLength(text, kMaxFieldBytes);
  if (keep < text.size()) {
    ++textsCut;
    text = text.substr(0, keep);
  }
  for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
}

size_t sectionTextsCut() {
  return textsCut;
}
