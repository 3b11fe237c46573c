#include "agent/settings/defaults.h"

#include "agent/platform/log.h"
#include "agent/settings/api.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/secret_file.h"

namespace tallowbright {

std::optional<std::string> fillEmptyArguments(API& api, const SettingsSources& sources) {
  if (api.URL.empty()) api.URL = "localhost";

  std::string configFile;
  if (!api.CfgPath.empty()) {
    configFile = api.CfgPath;
  } else if (api.Port == 0 && api.SpecialAgent) {
    api.Port = kDefaultPort;  // the gatekeeper's own file is on another host
  } else if (api.Port == 0) {
    configFile = sources.defaultConfigPath;
  }
  if (!configFile.empty()) {
    // A file that names no port, or none that can be read, leaves the default.
    Result<std::optional<int64_t>> port = portFromGatekeeperConfig(configFile);
    if (port.error) log(*port.error);
    api.Port = !port.error && port.value ? *port.value : kDefaultPort;
  }

  if (api.Username.empty()) api.Username = "admin";
  std::optional<std::string> noPassword;
  if (api.Password.empty() && !api.SpecialAgent) {
    // Without a readable secret file the password stays empty.
    Result<std::string> password = readDefaultPassword(sources.env);
    if (password.error) {
      log(*password.error);
      noPassword = *password.error;
    } else if (password.value.empty()) {
      noPassword = "the first line of " + defaultPasswordPath(sources.env) + " is empty";
    } else {
      api.Password = std::move(password.value);
    }
  }

  std::string line = "Starting with parameters username: " + api.Username + ", url: " + api.URL +
                     ", port: " + std::to_string(api.Port) + ", cfgPath: " + api.CfgPath;
  log(line);
  return noPassword;
}

}  // namespace tallowbright
