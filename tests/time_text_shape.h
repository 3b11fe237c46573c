#pragma once
// Checks the shape of a point-in-time text read from the real clock, whose
// digits a test cannot know: "2025-03-04 10:15:02.123456789 +0100 CET m=+0.001946711".
#include <cctype>
#include <string_view>

namespace tallowbright {

inline bool isTimeTextWithMonotonic(std::string_view s) {
  size_t i = 0;
  auto digits = [&](size_t n) {
    for (size_t k = 0; k < n; ++k, ++i)
      if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
  };
  auto literal = [&](std::string_view text) {
    if (s.substr(i, text.size()) != text) return false;
    i += text.size();
    return true;
  };
  if (!(digits(4) && literal("-") && digits(2) && literal("-") && digits(2) && literal(" ") &&
        digits(2) && literal(":") && digits(2) && literal(":") && digits(2)))
    return false;
  if (literal(".")) {  // one to nine digits, no trailing zero
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start || i - start > 9 || s[i - 1] == '0') return false;
  }
  if (!literal(" ") || i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
  ++i;
  if (!(digits(4) && literal(" "))) return false;
  size_t zone = i;
  while (i < s.size() && s[i] != ' ') ++i;
  if (i == zone || !literal(" m=+")) return false;
  size_t whole = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i > whole && literal(".") && digits(9) && i == s.size();
}

}  // namespace tallowbright
