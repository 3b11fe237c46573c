#pragma once
// The command-line options of the agent, bound to the fields of its API record.
#include <string>
#include <string_view>
#include <vector>

#include "agent/platform/flags.h"
#include "agent/settings/api.h"

namespace tallowbright {

// The options, each writing into its field of `api`.
std::vector<Flag> defineOptions(API& api);

// The usage text shown for -h and after a rejected command line.
std::string optionsUsage(std::string_view program);

}  // namespace tallowbright
