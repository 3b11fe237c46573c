#include "agent/log_response.h"

#include "agent/logger.h"
#include "agent/platform/text.h"
#include "agent/redact.h"

namespace {

int64_t elapsedNs(const HttpReply& r) {
  if (r.Sent.mono_ns && r.Received.mono_ns) return *r.Received.mono_ns - *r.Sent.mono_ns;
  return r.Received.unix_ns - r.Sent.unix_ns;
}

}  // namespace

void logResponse(const HttpReply& resp) {
  log("Response Info:");
  log("  Error      :", Error());
  log("  Status Code:", resp.StatusCode);
  log("  Status     :", resp.Status);
  log("  Proto      :", resp.Proto);
  log("  Time       :", formatDuration(elapsedNs(resp)));
  log("  Received At:", formatTimePoint(resp.Received));
  // The label's own line break stays; the logout reply's body is escaped like
  // every other text of the reply, since this block is written without -debug.
  logVerbatim("  Body       :\n " + escapeLogText(redactReplyBody(resp.Body)));
}
