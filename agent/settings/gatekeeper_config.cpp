#include "agent/settings/gatekeeper_config.h"

#include "agent/platform/text.h"
#include "agent/records/decode.h"
#include "agent/settings/settings_file.h"

namespace tallowbright {

namespace {

// The "Port" text of the file: an optional sign and decimal digits, within int64.
Result<int64_t> convertPort(const std::string& text) {
  auto failure = [&](const char* reason) {
    return Result<int64_t>{
        0, "cannot convert \"Port\" value " + quoteText(text) + " to an integer: " + reason};
  };
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return failure("invalid syntax");
  const bool negative = text[0] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return failure("invalid syntax");
    auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  if (overflow) return failure("value out of range");
  return {negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude),
          std::nullopt};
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
