#pragma once
// The settings of a run and the session with the gatekeeper.
#include <cstdint>
#include <string>

#include "agent/models.h"
#include "agent/platform/error.h"

// Connection settings of one run plus the session token. Filled by the option
// parser, completed by fillEmptyArguments, handed to each server operation.
struct API {
  std::string Username;  // -u
  std::string Password;  // -p
  std::string URL;       // -url
  int64_t Port = 0;      // -port; 0 means none given
  std::string CfgPath;   // -cfg
  bool Logging = false;  // -l
  bool Debug = false;    // -debug
  std::string sessiontoken;
};

inline constexpr const char* kDefaultGatekeeperConfig = "/opt/Tallowbright/kelto/cfg/gatekeeper.cfg";
inline constexpr int64_t kDefaultPort = 3216;

// Completes empty settings with defaults and logs the parameter line. Never fails.
void fillEmptyArguments(API& api);

// Server operations (one HTTPS POST each, on a connection of its own).
Error login(API& api);
Error logout(API& api);
Result<Info> getSystemCounter(const API& api);
Result<ServerStatus> getServerStatus(const API& api);
Result<SystemInfo> getSystemInfo(const API& api);
