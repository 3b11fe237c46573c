#pragma once
// Where a run logs.
#include <string>

#include "agent/settings/api.h"

namespace tallowbright {

inline constexpr const char* kLogFilePath = "/var/log/tallowbright_suite_agent.txt";

// Where this run logs, and whether the size guard may touch that file. A
// special agent logs only to a file it is given: the default path is not its
// own to create or remove. A file named by -logfile is never removed.
struct LogChoice {
  bool enabled = false;
  std::string path;
  bool guard = true;
  bool removable = true;  // the size guard may remove it when over the limit
};
LogChoice logChoice(const API& api, const std::string& defaultPath);

}  // namespace tallowbright
