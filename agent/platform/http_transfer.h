#pragma once
// One request on the wire: libcurl's multi loop with the bounds libcurl has
// no option for (the TCP connection and the TLS handshake each on their own,
// the longest stretch without data, the run's deadline), the reply body and
// status line as they arrive, and why a request failed.
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

#include "agent/platform/http_client.h"
#include "agent/platform/tls_share.h"

namespace tallowbright {

// Which bound ended a request, if any.
enum class Abort { None, Connect, Handshake, Idle, Total, BodyTooLarge, HeaderTooLarge, Deadline };

// What one request has seen so far; a new request starts from a fresh one.
struct WireState {
  std::string body;
  std::string statusLine;  // the last one seen: interim and redirect replies come first
  std::chrono::steady_clock::time_point started{};
  std::chrono::steady_clock::time_point lastActivity{};
  std::optional<std::chrono::steady_clock::time_point> tlsStarted;  // TCP is up, TLS begins
  curl_off_t lastUploaded = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;  // this request's connection
  uint64_t lastReceived = 0;               // bytes the kernel took in on it
  uint64_t receivedAtClose = 0;            // the same, when libcurl closed it
  bool bodyStarted = false;
  bool reserved = false;     // room for the announced body length was made
  bool outOfMemory = false;  // a callback could not take what it was handed
  Abort abort = Abort::None;
};

// The requests of one operation; libcurl's callbacks see it through their
// user pointer.
struct Exchange {
  CURL* handle = nullptr;
  const HttpLimits* limits = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // the run's
  std::chrono::steady_clock::time_point totalEnd{};  // the end of the operation's bound
  TlsShare trust;
  const char* errorBuffer = nullptr;  // libcurl's, set with CURLOPT_ERRORBUFFER
  WireState wire;
};

// Hands the exchange to libcurl's callbacks: body, headers, socket, TLS setup.
void attachExchange(Exchange& ex);

// Runs one request to its end, checking the bounds between turns. Starts from
// a fresh WireState; afterwards `ex.wire.abort` names the bound that ended it.
// Memory that ran out, in a callback or in libcurl, is thrown as std::bad_alloc.
CURLcode transfer(Exchange& ex);

// Why a request that ended with `rc` failed, without the request's name; the
// run's deadline is the caller's to word.
std::string failureReason(CURLcode rc, const Exchange& ex);

// Milliseconds from now until `until`, rounded up so that a time-out set to
// it never fires before `until`; at least 1.
int64_t msUntil(std::chrono::steady_clock::time_point until);

}  // namespace tallowbright
