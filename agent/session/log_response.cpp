#include "agent/session/log_response.h"

#include "agent/platform/log.h"
#include "agent/platform/text.h"
#include "agent/records/redact.h"

namespace tallowbright {

namespace {

int64_t elapsedNs(const HttpReply& r) {
  if (r.sent.mono_ns && r.received.mono_ns) return *r.received.mono_ns - *r.sent.mono_ns;
  return r.received.unix_ns - r.sent.unix_ns;
}

}  // namespace

void logResponse(const HttpReply& resp) {
  log("Response Info:");
  log("  Error      :", Error());
  log("  Status Code:", resp.statusCode);
  log("  Status     :", resp.status);
  log("  Proto      :", resp.proto);
  log("  Time       :", formatDuration(elapsedNs(resp)));
  log("  Received At:", formatTimePoint(resp.received));
  // The label's own line break stays; the logout reply's body is escaped like
  // every other text of the reply, since this block is written without -debug.
  logVerbatim("  Body       :\n " + escapeLogText(redactReplyBody(resp.body)));
}

}  // namespace tallowbright
