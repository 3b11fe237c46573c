#include "agent/settings/gatekeeper_config.h"

#include "agent/platform/integer_syntax.h"
#include "agent/platform/text.h"
#include "agent/records/decode.h"
#include "agent/settings/settings_file.h"

namespace tallowbright {

namespace {

// The "Port" text of the file, as a signed decimal.
Result<int64_t> convertPort(const std::string& text) {
  const IntegerRead n = parseSignedDecimal(text);
  if (n.fault == IntegerFault::None) return {n.value, std::nullopt};
  const char* reason = n.fault == IntegerFault::Range ? "value out of range" : "invalid syntax";
  return {0, "cannot convert \"Port\" value " + quoteText(text) + " to an integer: " + reason};
}

}  // namespace

Result<std::optional<int64_t>> portFromGatekeeperConfig(const std::string& path) {
  Result<std::string> contents = readWholeFile(path);
  if (contents.error) return {{}, contents.error};
  GatekeeperConfig config;
  if (Error err = decode<GatekeeperConfig>(contents.value, config)) return {{}, err};
  const std::string& port = config.GATEKEEPER.Port;
  if (port.empty() || port == "0") return {std::nullopt, std::nullopt};
  Result<int64_t> converted = convertPort(port);
  if (converted.error) return {{}, converted.error};
  return {converted.value, std::nullopt};
}

}  // namespace tallowbright
