#include "agent/platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "agent/platform/http_cookie.h"
#include "agent/platform/http_proxy.h"
#include "agent/platform/http_redirect.h"
#include "agent/platform/http_status.h"
#include "agent/platform/http_transfer.h"
#include "agent/platform/http_url.h"
#include "agent/platform/memory_reserve.h"
#include "agent/platform/tls_share.h"
#include "agent/platform/url_userinfo.h"

namespace tallowbright {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "tallowbright_suite_agent/" AGENT_VERSION;
// How far behind our own bounds libcurl's time-outs are set.
constexpr int64_t kBackstopMs = 200;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string protoName(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2.0";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3.0";
    default:
      return "HTTP/1.1";
  }
}

// The options every request of an operation shares.
void setCommonOptions(CURL* h, const HttpLimits& lim, const ProxySettings& proxy,
                      const TlsShare& trust, char* errorBuffer) {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A request ended while its name is still being resolved leaves the
  // resolver's thread behind instead of waiting for it: the system resolver
  // has time-outs of its own (30 s and 3 attempts where so configured), far
  // past the connection bound and the run's deadline.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  // Sessions are resumed only with the host and port that made them.
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, trust.sessions);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // server cookies live for this operation only
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // The trust store comes from the share (see attachExchange); libcurl reads none.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // An explicit proxy ("" for none) keeps libcurl from reading other variables.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxy.bypass.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(lim.keepaliveS));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(lim.keepaliveS));
}

// The options of one request: its address, method, body, cookie and the
// time-outs left to it.
void setHopOptions(CURL* h, const Hop& hop, const HttpRequest& request, const char* cookie,
                   const Exchange& ex) {
  const HttpLimits& lim = *ex.limits;
  // The transfer loop ends the operation on time; libcurl's own time-outs
  // only stand behind it.
  int64_t leftMs = msUntil(ex.totalEnd) + kBackstopMs;
  // libcurl's connect time-out spans TCP and TLS; each has its own bound above.
  int64_t connectMs = lim.connectTimeoutMs + lim.tlsHandshakeMs;
  if (ex.deadline) {
    int64_t runLeftMs = msUntil(*ex.deadline) + kBackstopMs;
    leftMs = std::min(leftMs, runLeftMs);
    connectMs = std::min(connectMs, runLeftMs);
  }
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
  if (hop.post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_COOKIE, cookie);
}

// The whole reply of the request that just ended.
HttpReply replyOf(CURL* h, WireState& wire, TimePoint sent) {
  long code = 0;
  long version = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
  HttpReply reply;
  reply.statusCode = code;
  reply.status = replyStatusText(
      code, version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1, wire.statusLine);
  reply.proto = protoName(version);
  reply.body = std::move(wire.body);
  reply.sent = sent;
  reply.received = nowWithMonotonic();
  return reply;
}

// A failed operation; `url` is the request that failed.
HttpResult failed(HttpOutcome outcome, const std::string& url, const std::string& why) {
  HttpResult r;
  r.outcome = outcome;
  r.error = "Post \"" + url + "\": " + why;
  return r;
}

HttpResult deadlineExceeded(HttpOutcome outcome, const std::string& url, int64_t seconds) {
  HttpResult r = failed(outcome, url, "run deadline of " + std::to_string(seconds) + " s exceeded");
  r.error = Error::deadlineExceeded(std::move(*r.error));
  return r;
}

std::unique_ptr<curl_slist, SlistDeleter> jsonHeaders() {
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const char* h : {"Content-Type: application/json", "Accept: application/json", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), h);
    if (grown == nullptr) return nullptr;
    headers.release();
    headers.reset(grown);
  }
  return headers;
}

HttpResult post(const HttpRequest& request, const HttpOptions& options,
                const ProxySettings& proxy) {
  globalInit();
  auto origin = parseOrigin(request.url);
  if (origin.error) {
    HttpResult r;
    r.error = "parse \"" + request.url + "\": " + *origin.error;
    return r;
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  auto headers = jsonHeaders();
  if (!handle || !headers) throwOutOfMemory();  // all either needs is memory
  auto trust = trustedShare(options.caFile, options.caDir);
  if (trust.error) return failed(HttpOutcome::NoReply, request.url, *trust.error);

  const HttpLimits& lim = options.limits;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Exchange ex;
  ex.handle = handle.get();
  ex.limits = &lim;
  ex.deadline = options.deadline;
  ex.trust = trust.value;
  ex.errorBuffer = errorBuffer;
  setCommonOptions(ex.handle, lim, proxy, ex.trust, errorBuffer);
  attachExchange(ex);
  curl_easy_setopt(ex.handle, CURLOPT_HTTPHEADER, headers.get());
  const std::string cookie = request.sessionToken ? sessionCookie(*request.sessionToken) : "";

  const TimePoint sent = nowWithMonotonic();
  ex.totalEnd = Clock::now() + std::chrono::milliseconds(lim.totalMs);
  Hop hop{request.url};
  for (;;) {
    auto hopOrigin = parseOrigin(hop.url);
    if (hopOrigin.error) return failed(HttpOutcome::NoReply, hop.url, *hopOrigin.error);
    // Nothing goes out once the run's time is up.
    const HttpOutcome cutOff = hop.number == 1 ? HttpOutcome::NotFormed : HttpOutcome::NoReply;
    if (options.deadline && Clock::now() >= *options.deadline) {
      return deadlineExceeded(cutOff, hop.url, options.deadlineSeconds);
    }
    // The session cookie goes to the server it belongs to and nowhere else.
    const bool sameOrigin = hopOrigin.value == origin.value;
    setHopOptions(ex.handle, hop, request,
                  request.sessionToken && sameOrigin ? cookie.c_str() : nullptr, ex);
    errorBuffer[0] = '\0';
    CURLcode rc = transfer(ex);
    if (ex.wire.abort == Abort::Deadline) {
      return deadlineExceeded(HttpOutcome::NoReply, hop.url, options.deadlineSeconds);
    }
    if (rc != CURLE_OK) {
      return failed(HttpOutcome::NoReply, hop.url, failureReason(rc, ex));
    }

    long code = 0;
    char* location = nullptr;
    curl_easy_getinfo(ex.handle, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(ex.handle, CURLINFO_REDIRECT_URL, &location);
    auto next = nextHop(hop, hopOrigin.value, code, location, lim.maxRequests);
    if (next.error) return failed(HttpOutcome::NoReply, hop.url, *next.error);
    if (!next.value) {
      HttpResult result;
      result.outcome = HttpOutcome::Replied;
      result.reply = replyOf(ex.handle, ex.wire, sent);
      return result;
    }
    hop = std::move(*next.value);
  }
}

}  // namespace

HttpResult httpPost(const HttpRequest& request, const HttpOptions& options) {
  const ProxySettings proxy =
      options.proxy ? proxyFromOption(*options.proxy) : proxyFromEnvironment();
  HttpResult result = post(request, options, proxy);
  // Every error text is shown somewhere: none may carry a URL's credentials.
  if (result.error) *result.error = redactUserInfo(*result.error, {proxy.proxy, request.url});
  return result;
}

}  // namespace tallowbright
