#pragma once
// The agent's own configuration file, $MK_CONFDIR/tallowbright_suite.cfg:
// "key = value" lines, "#" comments and blank lines. It gives settings for
// a whole fleet where a command line would need a wrapper per host; options
// on the command line still win. The password is never read from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/platform/error.h"
#include "agent/settings/api.h"
#include "agent/settings/environment.h"

namespace tallowbright {

inline constexpr const char* kAgentConfigFileName = "tallowbright_suite.cfg";
inline constexpr int64_t kDefaultDeadlineSeconds = 50;

// What the file sets; a key the file leaves out stays empty.
struct AgentConfig {
  std::optional<std::string> url = std::nullopt;
  std::optional<int64_t> port = std::nullopt;
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> cfg = std::nullopt;
  std::optional<int64_t> timeout = std::nullopt;  // seconds, the whole run's deadline
  std::optional<bool> log = std::nullopt;
  std::optional<bool> debug = std::nullopt;
};

// The settings read and the first fault met. The lines that read well are
// kept even after a fault, so that the file's "log = on" can still log it.
struct AgentConfigRead {
  AgentConfig values;
  Error error;  // names the file, the line and what is wrong
};

// "$MK_CONFDIR/tallowbright_suite.cfg".
std::string agentConfigPath(const EnvLookup& env);

// Reads the file's text; `path` names it in the error.
AgentConfigRead parseAgentConfig(std::string_view text, const std::string& path);

// Reads the file. A file that does not exist sets nothing and is no fault.
AgentConfigRead readAgentConfig(const std::string& path);

// Copies the file's settings into `api` where the command line (the option
// names in `given`) did not set them. The port and the gatekeeper file are one
// choice: either given on the command line keeps both of the file's out.
void applyAgentConfig(const AgentConfig& file, const std::vector<std::string>& given, API& api);

}  // namespace tallowbright
