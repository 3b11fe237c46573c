#pragma once
// The reply block of the diagnostic log.
#include "agent/platform/http_client.h"

namespace tallowbright {

// Writes the eight-line summary of a completed request: error (always
// "<nil>": only a request that got its reply is summed up), status code,
// status, protocol, duration, time of reception and the body (session tokens
// blanked).
void logResponse(const HttpReply& resp);

}  // namespace tallowbright
