// Temporary link placeholders until the decoders land; the decoder work deletes this file.
#include "agent/decode.h"
#include "agent/platform/json_writer.h"
static Error pending() { return std::string("decoder not built yet"); }
Error decodeLoginResponse(std::string_view, LoginResponse&) { return pending(); }
Error decodeInfo(std::string_view, Info&) { return pending(); }
Error decodeServerStatus(std::string_view, ServerStatus&) { return pending(); }
Error decodeSystemInfo(std::string_view, SystemInfo&) { return pending(); }
Error decodeGatekeeperConfig(std::string_view, GatekeeperConfig&) { return pending(); }
std::string redactReplyBody(std::string_view) { return {}; }
void appendJsonString(std::string& out, std::string_view) { out += "\"\""; }
