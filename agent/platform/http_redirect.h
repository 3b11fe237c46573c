#pragma once
// The redirect policy of one operation: which replies are followed, with
// which method, and where the operation stops.
#include <string>

#include "agent/platform/error.h"
#include "agent/platform/http_url.h"

namespace tallowbright {

// A request of the operation, the first or one that follows a redirect.
struct Hop {
  std::string url;
  bool post = true;  // false: a GET without body
  int number = 1;    // 1 for the first request
};

// What follows a reply to `hop`, made to `from`, with status `code` and the
// redirect target `location` (null: none). No value: the reply is the
// operation's answer. An error: the redirect may not be followed, and why.
Result<std::optional<Hop>> nextHop(const Hop& hop, const Origin& from, long code,
                                   const char* location, int maxRequests);

}  // namespace tallowbright
