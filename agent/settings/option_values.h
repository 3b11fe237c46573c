#pragma once
// The checks of option values that the option parser cannot make alone.
#include "agent/platform/error.h"
#include "agent/platform/flags.h"
#include "agent/settings/api.h"

namespace tallowbright {

// The option values the parser cannot judge alone (a range, a descriptor
// number), and the arguments after the options (`parsed.rest`): a special agent takes
// none, since one there would silently end the options before it; a plug-in
// ignores them. The error is the message for standard error, in the parser's form.
// A -timeout given on the command line (named in `parsed.given`) must be in
// range even when it is 0, which otherwise stands for none given.
Error checkOptionValues(const API& api, const FlagParse& parsed = {});

}  // namespace tallowbright
