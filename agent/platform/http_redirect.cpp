#include "agent/platform/http_redirect.h"

namespace tallowbright {

namespace {

bool isRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Whether a request made to `from` may be repeated to `location`: the same
// scheme, host and port, and no credentials slipped into the URL.
bool repeatableTo(const Origin& from, const std::string& location) {
  auto target = parseUrl(location);
  if (target.error) return true;  // not followed anyway: the next hop names why
  return target.value.origin == from && !target.value.userInfo;
}

}  // namespace

Result<std::optional<Hop>> nextHop(const Hop& hop, const Origin& from, long code,
                                   const char* location, int maxRequests) {
  if (!isRedirect(code) || location == nullptr) return {std::nullopt, std::nullopt};
  if (hop.number >= maxRequests) {
    return {std::nullopt, "stopped after " + std::to_string(maxRequests) + " redirects"};
  }
  Hop next{location, hop.post, hop.number + 1};
  // 301, 302 and 303 turn into a GET without body; 307 and 308 repeat the
  // request, body and all, so only to the origin it was meant for.
  if (code == 301 || code == 302 || code == 303) {
    next.post = false;
  } else if (!repeatableTo(from, next.url)) {
    return {std::nullopt, "refused redirect to another origin \"" + next.url + "\""};
  }
  return {std::move(next), std::nullopt};
}

}  // namespace tallowbright
