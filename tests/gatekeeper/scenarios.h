#pragma once
// Ready-made scenarios for the test gatekeeper.
#include <cstdint>
#include <string>

#include "tests/gatekeeper/gatekeeper.h"

namespace gk {

inline constexpr const char* kDemoToken = "demo-token-6Qe1xZ";

// The demo server: login with kDemoToken, a counter reply with starter "STARTER",
// named CTRL/Split/CFGPROXY/Requeue components, 3 Conv, 2 InOut and 2 SendRec
// elements, a status reply with components in many states, a system info reply
// whose licence expires expiryDate (YYYYMMDD; empty: 45 days after today, UTC),
// and a logout answered 200.
Scenario demoScenario(const std::string& expiryDate = "");

// The single reply bodies of the demo scenario.
std::string demoSystemCounterBody();
std::string demoServerStatusBody();
std::string demoSystemInfoBody(const std::string& expiryDate);

// Today plus `days` as YYYYMMDD, in UTC.
std::string utcDatePlusDays(int64_t days);

// A large server for benchmarks: the demo's shape with many elements. The
// defaults give a counter reply of about 20 MB.
struct LargeSize {
  int components = 10000;   // ComponentList elements of the status reply
  int convElements = 5000;  // Conv elements, and as many InOut elements
  int sendRecElements = 1000;
};
Scenario largeScenario(const LargeSize& size = {});
std::string largeSystemCounterBody(const LargeSize& size);
std::string largeServerStatusBody(const LargeSize& size);

}  // namespace gk
