/*
 * Builds the session Cookie header value: bytes that could break the header are dropped, and a
 * value with a blank or comma is quoted.
 */
#include "agent/platform/http_cookie.h"

namespace tallowbright {

std::string sessionCookie(std::string_view token) {
  std::string value;
  for (char c : token) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == ';' || c == '\\') continue;
    value += c;
  }
  if (value.find_first_of(" ,") != std::string::npos) value = "\"" + value + "\"";
  return std::string(kSessionCookieName) + "=" + value;
}

}  // namespace tallowbright
