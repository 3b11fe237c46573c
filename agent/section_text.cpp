#include "agent/section_text.h"

#include <charconv>

void appendInt(std::string& out, int64_t v) {
  char buf[24];  // 19 digits and a sign fit
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendOneLine(std::string& out, std::string_view text) {
  for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
}
