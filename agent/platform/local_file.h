#pragma once
// Bounded access to local files that an administrator (or an intruder) may have
// replaced by something else: only regular files are opened, in a way that
// cannot block on a FIFO, and reading stops at a size bound, so neither a FIFO
// nor /dev/zero nor a huge file can stall the run or exhaust its memory.
#include <cstddef>
#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

// Opens `path` (following symbolic links) with `flags` when it is a regular
// file; anything else is not even opened. The descriptor stays non-blocking,
// which regular files ignore. The error is the reason alone.
Result<int> openRegularFile(const std::string& path, int flags);

// The whole file, when it is a regular file of at most `maxBytes` bytes.
Result<std::string> readRegularFile(const std::string& path, size_t maxBytes);

// The first line of a regular file, without its line feed and a carriage return
// before it, when that line is at most `maxBytes` long; the rest is never read.
Result<std::string> readFirstLine(const std::string& path, size_t maxBytes);

}  // namespace tallowbright
