#pragma once
// Which proxy the requests go through, and which hosts are reached directly.
#include <string>
#include <string_view>

struct ProxySettings {
  std::string proxy;   // "" for none
  std::string bypass;  // hosts reached directly, as libcurl's no-proxy list
};

// The proxy from HTTPS_PROXY (or https_proxy), the hosts from NO_PROXY (or
// no_proxy) through proxyBypassList. Other variables are never read.
ProxySettings proxyFromEnvironment();

// The hosts reached without proxy: the NO_PROXY list as given, plus localhost
// and the loopback addresses ("*" alone stays "*").
std::string proxyBypassList(std::string_view noProxy);
