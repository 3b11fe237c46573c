#pragma once
// Reading a file of settings (the agent's configuration file, the gatekeeper's).
#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

// The whole contents of a file; the error names the path and the reason, and
// is of the kind NotFound when the file does not exist.
Result<std::string> readWholeFile(const std::string& path);

}  // namespace tallowbright
