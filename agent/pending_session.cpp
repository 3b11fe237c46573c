// Temporary link placeholders until the server operations land; that work deletes this file.
#include "agent/api.h"
static std::string pending() { return "server operations not built yet"; }
Error login(API&) { return pending(); }
Error logout(API&) { return pending(); }
Result<Info> getSystemCounter(const API&) { return {{}, pending()}; }
Result<ServerStatus> getServerStatus(const API&) { return {{}, pending()}; }
Result<SystemInfo> getSystemInfo(const API&) { return {{}, pending()}; }
