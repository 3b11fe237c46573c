#pragma once
// The environment a run reads its defaults from, handed in so that tests can
// give their own.
#include <functional>
#include <optional>
#include <string>

namespace tallowbright {

inline constexpr const char* kDefaultConfDir = "/etc/check_mk";

// Looks up an environment variable; no value when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

// $MK_CONFDIR, or /etc/check_mk when it is unset or empty.
std::string confDir(const EnvLookup& env);

}  // namespace tallowbright
