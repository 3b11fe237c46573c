#include "agent/session/request_body.h"

#include "agent/platform/text.h"

namespace tallowbright {

namespace {

void appendMember(std::string& out, const char* key, const std::string& value) {
  appendJsonString(out, key);
  out += ':';
  appendJsonString(out, value);
}

}  // namespace

std::string writeConfigRequest(const ConfigRequest& request) {
  std::string out = "{\"Call\":{";
  appendMember(out, "MsgType", request.Call.MsgType);
  out += ",\"RegListFilter\":";
  if (!request.Call.RegListFilter) {
    out += "null";
  } else {
    out += '[';
    for (size_t i = 0; i < request.Call.RegListFilter->size(); ++i) {
      if (i > 0) out += ',';
      appendJsonString(out, (*request.Call.RegListFilter)[i]);
    }
    out += ']';
  }
  out += "},";
  appendMember(out, "ReqType", request.ReqType);
  out += ',';
  appendMember(out, "Component", request.Component);
  out += ',';
  appendMember(out, "MsgType", request.MsgType);
  out += '}';
  return out;
}

std::string writeStringMap(const std::map<std::string, std::string>& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ',';
    appendMember(out, key.c_str(), value);
  }
  out += '}';
  return out;
}

}  // namespace tallowbright
