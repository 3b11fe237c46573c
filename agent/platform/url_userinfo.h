#pragma once
// Credentials written into a URL (the proxy's "http://user:password@host", or
// a redirect's) must not reach a cause, a log line or a section: every error
// text of the HTTP client passes through here before it is shown.
#include <string>
#include <string_view>
#include <vector>

namespace tallowbright {

// The marker that stands for removed user information.
inline constexpr std::string_view kRedactedUserInfo = "***";

// `text` with the user information of URLs replaced by kRedactedUserInfo:
// - of each URL in `known` (libcurl quotes them in its errors as they were
//   given, however badly formed: a blank in the password, a port over 65535),
//   everything before its last '@' after the scheme, wherever it appears
//   followed by that '@';
// - of any other "scheme://user@host" in the text, up to the last '@' before
//   the path, the end of the quotes around it, or a blank.
std::string redactUserInfo(std::string_view text, const std::vector<std::string_view>& known);

}  // namespace tallowbright
