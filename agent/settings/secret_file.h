#pragma once
// The deployment's secret file, $MK_CONFDIR/tallowbright_suite.secret: the
// password of a run that is given none.
#include <cstddef>
#include <string>

#include "agent/platform/error.h"
#include "agent/settings/environment.h"

namespace tallowbright {

// Far above any real password, far below what hurts the run.
inline constexpr size_t kMaxSecretLineBytes = 4096;

// "$MK_CONFDIR/tallowbright_suite.secret".
std::string defaultPasswordPath(const EnvLookup& env);

// The first line of the secret file, without its line break. The error names
// the file and the reason, never any of its contents.
Result<std::string> readDefaultPassword(const EnvLookup& env);

}  // namespace tallowbright
