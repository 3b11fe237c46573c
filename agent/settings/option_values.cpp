#include "agent/settings/option_values.h"

#include <algorithm>
#include <limits>
#include <string>

#include "agent/platform/text.h"
#include "agent/settings/server_address.h"

namespace tallowbright {

Error checkOptionValues(const API& api, const FlagParse& parsed) {
  if (!api.URL.empty() && !isServerAddress(api.URL)) {
    return "invalid value " + quoteText(api.URL) +
           " for flag -url: not a host name, an IPv4 address or an IPv6 address";
  }
  const bool timeoutGiven = api.Timeout != 0 || std::find(parsed.given.begin(), parsed.given.end(),
                                                          "timeout") != parsed.given.end();
  if (timeoutGiven && (api.Timeout < kMinDeadlineSeconds || api.Timeout > kMaxDeadlineSeconds)) {
    return "invalid value \"" + std::to_string(api.Timeout) + "\" for flag -timeout: not within " +
           std::to_string(kMinDeadlineSeconds) + " to " + std::to_string(kMaxDeadlineSeconds) +
           " seconds";
  }
  if (api.PasswordFd < -1 || api.PasswordFd > std::numeric_limits<int>::max()) {
    return "invalid value \"" + std::to_string(api.PasswordFd) +
           "\" for flag -password-fd: not a descriptor number";
  }
  if (api.SpecialAgent && !parsed.rest.empty()) {
    return "unexpected argument " + quoteText(parsed.rest.front()) + " after the options";
  }
  return std::nullopt;
}

}  // namespace tallowbright
