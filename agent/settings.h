#pragma once
// The settings of a run: the API record the options fill, the connection
// defaults, and where those defaults come from (the gatekeeper configuration
// file for the port, the deployment's secret file for the password).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agent/platform/error.h"

// Connection settings of one run plus the session token. Filled by the option
// parser (and the configuration file), completed by fillEmptyArguments, handed
// to each server operation.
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

inline constexpr const char* kDefaultGatekeeperConfig =
    "/opt/Tallowbright/kelto/cfg/gatekeeper.cfg";
inline constexpr int64_t kDefaultPort = 3216;
inline constexpr const char* kDefaultConfDir = "/etc/check_mk";

// Looks up an environment variable; no value when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

// Where the defaults are read from; tests hand in their own.
struct SettingsSources {
  std::string defaultConfigPath = kDefaultGatekeeperConfig;
  EnvLookup env = processEnvironment;
};

// Completes empty settings with defaults and logs the parameter line. Never fails.
void fillEmptyArguments(API& api, const SettingsSources& sources = {});

// The whole contents of a file; the error names the path and the reason.
Result<std::string> readWholeFile(const std::string& path);

// The port the gatekeeper configuration file gives. An error (to be logged)
// means the caller falls back to the default port; an empty or "0" "Port"
// gives the default port without an error.
Result<int64_t> portFromConfigFile(const std::string& path);

// $MK_CONFDIR, or /etc/check_mk when it is unset or empty.
std::string confDir(const EnvLookup& env);

// "$MK_CONFDIR/tallowbright_suite.secret".
std::string defaultPasswordPath(const EnvLookup& env);

// The first line of the secret file, without its line break. The error names
// the file and the reason, never any of its contents.
Result<std::string> readDefaultPassword(const EnvLookup& env);
