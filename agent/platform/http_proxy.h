#pragma once
// Which proxy the requests go through, and which hosts are reached directly.
#include <string>
#include <string_view>

namespace tallowbright {

struct ProxySettings {
  std::string proxy;   // "" for none
  std::string bypass;  // hosts reached directly, as libcurl's no-proxy list
};

// The proxy from HTTPS_PROXY (or https_proxy), the hosts from NO_PROXY (or
// no_proxy) through proxyBypassList. Other variables are never read.
ProxySettings proxyFromEnvironment();

// A proxy named for the run ("" for none): every host goes through it, since
// an empty no-proxy list also keeps libcurl from reading NO_PROXY.
ProxySettings proxyFromOption(const std::string& proxy);

// The hosts reached without proxy: the NO_PROXY list as given, plus localhost
// and the loopback addresses ("*" alone stays "*").
std::string proxyBypassList(std::string_view noProxy);

}  // namespace tallowbright
