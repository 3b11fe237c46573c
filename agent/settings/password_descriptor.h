#pragma once
// The password handed over on a descriptor (-password-fd), as Checkmk's
// special agent passes it: never on the command line or in the environment.
#include <chrono>

#include "agent/platform/error.h"
#include "agent/settings/api.h"

namespace tallowbright {

// Reads the password from the -password-fd descriptor in plain text (one line
// break at its end dropped) and puts its base64 form, which the gatekeeper
// expects, into `api.Password`. Nothing to do without -password-fd. The
// error names the descriptor, never the password.
Error readPasswordFromDescriptor(API& api, std::chrono::steady_clock::time_point deadline);

}  // namespace tallowbright
