#pragma once
// The environment of one agent run: the test CA trusted, a configuration
// directory of the test's own (no secret file unless the test writes one),
// no proxy variable that could take the connection elsewhere, and no
// MK_LIBDIR: the run is one by hand.
#include <string>

#include "tests/gatekeeper/agent_runner.h"

namespace tallowbright {

inline gk::ProcessOptions agentEnvironment(const std::string& caFile, const std::string& confDir) {
  gk::ProcessOptions o;
  o.setEnv = {{"SSL_CERT_FILE", caFile}, {"MK_CONFDIR", confDir}};
  o.unsetEnv = {"SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                "ALL_PROXY",    "all_proxy",   "NO_PROXY",    "no_proxy",   "MK_LIBDIR"};
  return o;
}

}  // namespace tallowbright
