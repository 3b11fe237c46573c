#pragma once
// The JSON bodies this program sends: the login credentials and the
// configuration queries. Compact, members in a fixed order.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallowbright {

struct Call {
  std::string MsgType;                                    // "MsgType"
  std::optional<std::vector<std::string>> RegListFilter;  // "RegListFilter"; absent: null
};

// The body of every configuration query; only ReqType differs between them.
struct ConfigRequest {
  tallowbright::Call Call;             // "Call"
  std::string ReqType;                 // "ReqType"
  std::string Component = "CFGPROXY";  // "Component"
  std::string MsgType = "test";        // "MsgType"
};

// {"Call":{"MsgType":"","RegListFilter":null},"ReqType":"...","Component":"CFGPROXY","MsgType":"test"}
std::string writeConfigRequest(const ConfigRequest& request);

// An object of string members ordered by key, e.g. the login credentials
// {"password":"...","username":"..."}.
std::string writeStringMap(const std::map<std::string, std::string>& members);

}  // namespace tallowbright
