#pragma once
// The log forms of reply text: secrets blanked, every other byte as received.
#include <string>
#include <string_view>

namespace tallowbright {

// The reply-body form for the log: every "sessionToken" value at any depth
// (and the licence key, "LicenseKey") written as an empty JSON string, every
// other byte as received. A body that is not valid JSON is returned unchanged
// apart from that blanking where it can still be found.
std::string redactReplyBody(std::string_view body);

// Whether a member's value is a secret that never reaches the log, whatever
// the letter case of its key: "sessionToken" and "LicenseKey".
bool isSecretKey(std::string_view key);

// A raw value's form inside a log line: redacted like a body and cut as
// cutForLog cuts (kLogValueLimit).
std::string rawValueForLog(std::string_view raw);

}  // namespace tallowbright
