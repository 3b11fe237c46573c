#pragma once
// Writing a whole text to a descriptor the run does not own, such as standard
// output: a pipe set non-blocking by whoever made it takes the text piece by
// piece, and the run waits for it, but not past its deadline.
#include <chrono>
#include <optional>
#include <string_view>

#include "agent/platform/error.h"

namespace tallowbright {

// Writes all of `text` to `fd`. When the descriptor takes no more for now, it
// is waited on until it does or `deadline` passes (no deadline: as long as it
// takes, like a blocking descriptor); a blocking pipe or socket is waited on
// the same way, never inside write(). The error is the reason: the system's
// text, or that the deadline passed (kind DeadlineExceeded), with how much
// went out.
Error writeAll(int fd, std::string_view text,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace tallowbright
