#include "agent/session/session.h"

#include <map>

#include "agent/platform/log.h"
#include "agent/records/decode.h"
#include "agent/records/redact.h"
#include "agent/session/log_response.h"
#include "agent/session/request_body.h"
#include "agent/settings/server_address.h"

namespace tallowbright {

namespace {

template <class T>
using Decoder = Error (*)(std::string_view, T&);

// One configuration query: the record is all zero unless everything succeeded.
template <class T>
Result<T> query(const API& api, const HttpOptions& http, const std::string& reqType,
                Decoder<T> decode) {
  if (api.sessiontoken.empty()) {
    return {{}, "no sessiontoken provided. Make sure to use login() first"};
  }
  ConfigRequest request;
  request.ReqType = reqType;
  HttpResult r =
      httpPost({endpoint(api, "/api/cfg"), writeConfigRequest(request), api.sessiontoken}, http);
  if (r.outcome != HttpOutcome::Replied) return {{}, r.error};
  log(reqType + " StatusCode: ", r.reply.statusCode);
  if (api.Debug) logVerbatim(redactReplyBody(r.reply.body));
  // A refused query must not pass for an empty but healthy server.
  if (r.reply.statusCode != 200) return {{}, reqType + " query failed: " + r.reply.status};
  T out{};
  if (Error e = decode(r.reply.body, out)) return {{}, e};
  return {std::move(out), std::nullopt};
}

}  // namespace

std::string endpoint(const API& api, std::string_view path) {
  return "https://" + urlHost(api.URL) + ":" + std::to_string(api.Port) + std::string(path);
}

Error login(API& api, const HttpOptions& http) {
  log("Logging in with username \"" + api.Username + "\":");
  std::map<std::string, std::string> credentials{{"username", api.Username},
                                                 {"password", api.Password}};
  HttpResult r =
      httpPost({endpoint(api, "/login"), writeStringMap(credentials), std::nullopt}, http);
  if (r.error) log(*r.error);
  // Cut off by the run's deadline: that, not an empty body, is why it failed.
  if (r.outcome == HttpOutcome::NotFormed || r.error.isDeadlineExceeded()) return r.error;
  // Without a reply the status is 0 and the body empty, whose decoding fails.
  log("Login StatusCode: ", r.reply.statusCode);
  if (api.Debug) logVerbatim(redactReplyBody(r.reply.body));
  LoginResponse reply;
  if (Error e = decode<LoginResponse>(r.reply.body, reply)) {
    // The empty body of a missing reply is not why the login failed.
    if (r.outcome == HttpOutcome::NoReply) return std::move(e).withCause(*r.error);
    return e;
  }
  if (r.reply.statusCode == 200 && reply.Success && !reply.Info.SessionToken.empty()) {
    api.sessiontoken = reply.Info.SessionToken;
    return std::nullopt;
  }
  return "auth failed";
}

Error logout(API& api, const HttpOptions& http) {
  log("Logging out with sessiontoken ");
  HttpResult r = httpPost({endpoint(api, "/logout"), "", api.sessiontoken}, http);
  if (r.outcome != HttpOutcome::Replied) return r.error;
  log("Logout StatusCode: ", r.reply.statusCode);
  logResponse(r.reply);
  if (r.reply.statusCode != 200) return "logout failed";
  api.sessiontoken.clear();
  return std::nullopt;
}

Result<Info> getSystemCounter(const API& api, const HttpOptions& http) {
  return query<Info>(api, http, "SystemCounter", decode<Info>);
}

Result<ServerStatus> getServerStatus(const API& api, const HttpOptions& http) {
  return query<ServerStatus>(api, http, "ServerStatus", decode<ServerStatus>);
}

Result<SystemInfo> getSystemInfo(const API& api, const HttpOptions& http) {
  return query<SystemInfo>(api, http, "SystemInfo", decode<SystemInfo>);
}

}  // namespace tallowbright
