#pragma once
// Completing the settings a run was not given: the address, the port (from the
// gatekeeper's configuration file), the user and the password (from the
// deployment's secret file).
#include <optional>
#include <string>

#include "agent/settings/api.h"
#include "agent/settings/environment.h"
#include "agent/settings/gatekeeper_config.h"

namespace tallowbright {

// Where the defaults are read from; tests hand in their own.
struct SettingsSources {
  std::string defaultConfigPath = kDefaultGatekeeperConfig;
  EnvLookup env = processEnvironment;
};

// Completes empty settings with defaults and logs the parameter line. Never fails.
// A special agent reads neither the gatekeeper's file nor the secret file:
// both belong to the monitored host, not to the monitoring server. Returns why
// the password stayed empty when the secret file gave none (never any of its
// contents), for a failed login to name.
std::optional<std::string> fillEmptyArguments(API& api, const SettingsSources& sources = {});

}  // namespace tallowbright
