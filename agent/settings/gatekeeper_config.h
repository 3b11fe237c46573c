#pragma once
// The gatekeeper's own configuration file, read on the monitored host for the
// port the gatekeeper listens on. It is JSON, read by the reply reader.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/platform/error.h"
#include "agent/records/record_fields.h"

namespace tallowbright {

inline constexpr const char* kDefaultGatekeeperConfig =
    "/opt/Tallowbright/kelto/cfg/gatekeeper.cfg";

// The file's record; of it only GATEKEEPER.Port is used.
struct GatekeeperSettings {
  std::string Binary;
  std::string Port;
  std::string CfgPort;
  std::string CfgHost;
  std::string Protocol;
  std::string LogLevel;
  bool operator==(const GatekeeperSettings&) const = default;
};
struct GatekeeperConfig {
  GatekeeperSettings GATEKEEPER;
  bool operator==(const GatekeeperConfig&) const = default;
};

// clang-format off
RECORD_TABLE(GatekeeperSettings,
             RECORD_MEMBER(Binary, "Binary"),
             RECORD_MEMBER(Port, "Port"),
             RECORD_MEMBER(CfgPort, "CfgPort"),
             RECORD_MEMBER(CfgHost, "CfgHost"),
             RECORD_MEMBER(Protocol, "Protocol"),
             RECORD_MEMBER(LogLevel, "LogLevel"))

RECORD_TABLE(GatekeeperConfig,
             RECORD_MEMBER(GATEKEEPER, "GATEKEEPER"))
// clang-format on

// The port the gatekeeper configuration file at `path` gives; none for an
// empty or "0" "Port". The error (to be logged) names the file or the value
// and why.
Result<std::optional<int64_t>> portFromGatekeeperConfig(const std::string& path);

}  // namespace tallowbright
