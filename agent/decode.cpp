#include "agent/decode.h"

#include "agent/logger.h"
#include "agent/record_reader.h"
#include "agent/redact.h"

namespace {

// The body must read as JSON before any member counts; the top level is read
// into the record (null leaves it all zero) and the first error decides.
template <class R>
Error decodeInto(std::string_view body, R& out, std::string_view name) {
  RecordReader reader(body);
  Error e = reader.read(out, name);
  for (std::string_view raw : reader.undecodable()) {
    log(kUndecodableListLabel, rawValueForLog(raw));
  }
  return e;
}

}  // namespace

Error decodeLoginResponse(std::string_view body, LoginResponse& out) {
  return decodeInto(body, out, "LoginResponse");
}

Error decodeInfo(std::string_view body, Info& out) {
  return decodeInto(body, out, "Info");
}

Error decodeServerStatus(std::string_view body, ServerStatus& out) {
  return decodeInto(body, out, "ServerStatus");
}

Error decodeSystemInfo(std::string_view body, SystemInfo& out) {
  return decodeInto(body, out, "SystemInfo");
}

// A byte-order mark is no JSON white space, so the reader already rejects it
// at offset 0; the configuration file gets no special treatment beyond that.
Error decodeGatekeeperConfig(std::string_view text, GatekeeperConfig& out) {
  return decodeInto(text, out, "GatekeeperConfig");
}
