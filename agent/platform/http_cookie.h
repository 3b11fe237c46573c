#pragma once
// The session cookie of a request.
#include <string>
#include <string_view>

namespace tallowbright {

inline constexpr const char* kSessionCookieName = "lum.sid";

// The "Cookie" header value for the session: "lum.sid=" and the token with
// control bytes, bytes >= 0x7F, '"', ';' and '\\' left out, enclosed in double
// quotes when it holds a blank or a comma.
std::string sessionCookie(std::string_view token);

}  // namespace tallowbright
