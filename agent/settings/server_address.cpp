#include "agent/settings/server_address.h"

#include <arpa/inet.h>

#include <string>

namespace tallowbright {

namespace {

bool isIpv6Address(std::string_view text) {
  unsigned char address[16];
  // inet_pton reads a C string: a NUL inside the text would end it early.
  // It takes no zone id ("%eth0") either.
  return text.size() < 64 && text.find('\0') == std::string_view::npos &&
         inet_pton(AF_INET6, std::string(text).c_str(), address) == 1;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exactly four decimal parts 0..255 without leading zeros. Resolvers also read
// "127.1", "017.0.0.1" (octal), "0x7f.0.0.1" and "2130706433" as addresses,
// each somewhere else than it looks, so those are refused.
bool isDottedQuad(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < 3)
      value = value * 10 + (text[i++] - '0');
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// A label resolvers would take for a number: all digits, or 0x and hex digits
// (none at all included: URL parsers read a bare "0x" as zero).
bool isNumberLabel(std::string_view label) {
  auto allOf = [](std::string_view s, auto pred) {
    for (char c : s)
      if (!pred(c)) return false;
    return true;
  };
  if (allOf(label, isDigit)) return true;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return allOf(label.substr(2), [](char c) {
      return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  }
  return false;
}

bool isHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_';
    if (!allowed || ++label > 63) return false;
  }
  if (label == 0) return false;  // empty, or a trailing dot
  size_t from = 0;
  for (size_t dot = text.find('.'); from <= text.size(); dot = text.find('.', from)) {
    std::string_view l = text.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (l.front() == '-' || l.back() == '-') return false;
    if (dot == std::string_view::npos) return !isNumberLabel(l);
    from = dot + 1;
  }
  return false;
}

}  // namespace

bool isServerAddress(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    return isIpv6Address(text.substr(1, text.size() - 2));
  }
  return isIpv6Address(text) || isDottedQuad(text) || isHostName(text);
}

std::string urlHost(const std::string& address) {
  return isIpv6Address(address) ? "[" + address + "]" : address;
}

}  // namespace tallowbright
