#pragma once
// The session with the gatekeeper: login, the three queries and logout, one
// HTTPS POST each on a connection of its own. The HTTP options carry the
// trusted CAs, the bounds and the run's deadline.
#include <string>
#include <string_view>

#include "agent/platform/error.h"
#include "agent/platform/http_client.h"
#include "agent/records/reply_records.h"
#include "agent/settings/api.h"

namespace tallowbright {

// "https://" + URL + ":" + Port + path, nothing escaped; a bare IPv6 address
// gets the brackets a URL needs.
std::string endpoint(const API& api, std::string_view path);

// Posts the credentials of the completed settings; keeps the session token.
Error login(API& api, const HttpOptions& http);
Error logout(API& api, const HttpOptions& http);
Result<Info> getSystemCounter(const API& api, const HttpOptions& http);
Result<ServerStatus> getServerStatus(const API& api, const HttpOptions& http);
Result<SystemInfo> getSystemInfo(const API& api, const HttpOptions& http);

}  // namespace tallowbright
