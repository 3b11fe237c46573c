#pragma once
// Reading reply bodies (and the gatekeeper configuration file) into records.
// The body must be one well-formed JSON value; keys match exactly, then without
// regard to letter case; the first kind error fails the reply after reading.
// The records read from one body take at most 256 MiB; a body that would need
// more fails with an error naming that bound, before the memory is taken.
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

// Label of the diagnostic log line for a record list value that did not read;
// the raw value follows in its log form (redact.h).
inline constexpr const char* kUndecodableListLabel = "Undecodable list value:";
