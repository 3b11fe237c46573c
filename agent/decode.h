#pragma once
// Reading reply bodies (and the gatekeeper configuration file) into records.
// The body must be one well-formed JSON value; keys match exactly, then without
// regard to letter case; the first kind error fails the reply after reading.
#include <string>
#include <string_view>

#include "agent/models.h"
#include "agent/platform/error.h"

// Each fills `out`, which the caller passes all zero; on an error the caller
// must keep nothing of `out`.
Error decodeLoginResponse(std::string_view body, LoginResponse& out);
Error decodeInfo(std::string_view body, Info& out);
Error decodeServerStatus(std::string_view body, ServerStatus& out);
Error decodeSystemInfo(std::string_view body, SystemInfo& out);
// Same reading rules; a byte-order mark at the start fails the reading.
Error decodeGatekeeperConfig(std::string_view text, GatekeeperConfig& out);

// The reply-body form for the log: every "sessionToken" value at any depth
// (and the licence key, "LicenseKey") written as an empty JSON string, every
// other byte as received. A body that is not valid JSON is returned unchanged
// apart from that blanking where it can still be found.
std::string redactReplyBody(std::string_view body);
