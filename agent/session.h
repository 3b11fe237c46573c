#pragma once
// The server operations with the HTTP client's options made explicit, so that
// tests can trust a throwaway CA and lower the bounds. The forms in api.h use
// the default options.
#include <string>
#include <string_view>

#include "agent/api.h"
#include "agent/platform/http_client.h"

// "https://" + URL + ":" + Port + path, nothing escaped.
std::string endpoint(const API& api, std::string_view path);

Error login(API& api, const HttpOptions& http);
Error logout(API& api, const HttpOptions& http);
Result<Info> getSystemCounter(const API& api, const HttpOptions& http);
Result<ServerStatus> getServerStatus(const API& api, const HttpOptions& http);
Result<SystemInfo> getSystemInfo(const API& api, const HttpOptions& http);
