#pragma once
// The parts of a request address that the client decides by.
#include <string>

#include "agent/platform/error.h"

namespace tallowbright {

// Scheme and host in lower case, the port as a number text (the scheme's
// default when none is written).
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

struct ParsedUrl {
  Origin origin;
  bool userInfo = false;  // a user name or password in the URL
};

// Scheme, host and port of an absolute URL of any scheme, or why it has none.
Result<ParsedUrl> parseUrl(const std::string& url);

// The origin of an absolute https URL, or why it cannot be used.
Result<Origin> parseOrigin(const std::string& url);

}  // namespace tallowbright
