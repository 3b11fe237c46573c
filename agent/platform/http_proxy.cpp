#include "agent/platform/http_proxy.h"

#include <cstdlib>

namespace tallowbright {

namespace {

// Loopback is always reached directly, whatever the proxy settings say.
constexpr const char* kAlwaysDirect = "localhost,127.0.0.0/8,::1";

// The first of the two spellings that is set and not empty.
std::string envValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

}  // namespace

ProxySettings proxyFromEnvironment() {
  return {envValue("HTTPS_PROXY", "https_proxy"),
          proxyBypassList(envValue("NO_PROXY", "no_proxy"))};
}

ProxySettings proxyFromOption(const std::string& proxy) {
  return {proxy, ""};
}

std::string proxyBypassList(std::string_view noProxy) {
  auto first = noProxy.find_first_not_of(" \t");
  if (first == std::string_view::npos) return kAlwaysDirect;
  noProxy = noProxy.substr(first, noProxy.find_last_not_of(" \t") - first + 1);
  if (noProxy == "*") return "*";  // libcurl honours "*" only as the whole list
  return std::string(noProxy) + "," + kAlwaysDirect;
}

}  // namespace tallowbright
