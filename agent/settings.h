#pragma once
// Connection defaults: the port from the gatekeeper configuration file and the
// default password from the deployment's secret file. fillEmptyArguments(API&)
// in agent/api.h uses the real sources; tests hand in their own.
#include <functional>
#include <optional>
#include <string>

#include "agent/api.h"
#include "agent/platform/error.h"

// Looks up an environment variable; no value when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

struct SettingsSources {
  std::string defaultConfigPath = kDefaultGatekeeperConfig;
  EnvLookup env = processEnvironment;
};

void fillEmptyArguments(API& api, const SettingsSources& sources);

// The whole contents of a file; the error names the path and the reason.
Result<std::string> readWholeFile(const std::string& path);

// The port the gatekeeper configuration file gives. An error (to be logged)
// means the caller falls back to the default port; an empty or "0" "Port"
// gives the default port without an error.
Result<int64_t> portFromConfigFile(const std::string& path);

// "$MK_CONFDIR/tallowbright_suite.secret", MK_CONFDIR defaulting to /etc/check_mk.
std::string defaultPasswordPath(const EnvLookup& env);

// The first line of the secret file, without its line break. The error names
// the file and the reason, never any of its contents.
Result<std::string> readDefaultPassword(const EnvLookup& env);
