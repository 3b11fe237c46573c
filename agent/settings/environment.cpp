#include "agent/settings/environment.h"

#include <cstdlib>

namespace tallowbright {

std::optional<std::string> processEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string confDir(const EnvLookup& env) {
  std::optional<std::string> dir = env("MK_CONFDIR");
  if (!dir || dir->empty()) return kDefaultConfDir;
  return *dir;
}

}  // namespace tallowbright
