#pragma once
// Reading a secret that a parent process hands over on an inherited descriptor
// (a pipe, or a file opened by the shell), never on the command line, where
// every process listing shows it.
#include <chrono>
#include <cstddef>
#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

// Everything `fd` holds up to its end, when that is at most `maxBytes`. A
// writer that neither writes nor closes its end is waited for until
// `deadline`. The errors name the descriptor and the reason, never any of
// the bytes read.
Result<std::string> readDescriptor(int fd, size_t maxBytes,
                                   std::chrono::steady_clock::time_point deadline);

}  // namespace tallowbright
