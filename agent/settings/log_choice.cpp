#include "agent/settings/log_choice.h"

namespace tallowbright {

LogChoice logChoice(const API& api, const std::string& defaultPath) {
  if (!api.LogFile.empty()) return {true, api.LogFile, true, false};
  if (api.SpecialAgent) return {false, defaultPath, false};
  return {api.Logging, defaultPath, true};
}

}  // namespace tallowbright
