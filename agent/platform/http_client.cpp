#include "agent/platform/http_client.h"

#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

#include "agent/platform/tls_share.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "tallowbright_suite_agent/" AGENT_VERSION;
// Loopback is always reached directly, whatever the proxy settings say.
constexpr const char* kAlwaysDirect = "localhost,127.0.0.0/8,::1";

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string envValue(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

std::string lowerAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The port as typed, colon included: ":-1" in "https://h:-1/x".
std::string portText(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view auth = url.substr(scheme + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (auto at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  size_t from = 0;
  if (!auth.empty() && auth.front() == '[') {
    from = auth.find(']');
    if (from == std::string_view::npos) return {};
  }
  auto colon = auth.find(':', from);
  return colon == std::string_view::npos ? std::string() : std::string(auth.substr(colon));
}

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

struct ParsedUrl {
  Origin origin;
  bool userInfo = false;  // a user name or password in the URL
};

// Scheme, host and port of an absolute URL of any scheme, or why it has none.
Result<ParsedUrl> parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return {{}, "out of memory"};
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_BAD_PORT_NUMBER) {
    return {{}, "invalid port \"" + portText(url) + "\" after host"};
  }
  if (rc != CURLUE_OK) return {{}, curl_url_strerror(rc)};
  ParsedUrl p;
  p.origin = {lowerAscii(urlPart(u.get(), CURLUPART_SCHEME)),
              lowerAscii(urlPart(u.get(), CURLUPART_HOST)),
              urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  p.userInfo =
      !urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty();
  return {p, std::nullopt};
}

// The origin of an absolute https URL, or why it cannot be used.
Result<Origin> parseOrigin(const std::string& url) {
  auto parsed = parseUrl(url);
  if (parsed.error) return {{}, parsed.error};
  const Origin& o = parsed.value.origin;
  if (o.scheme != "https") {
    // Only https is followed: a redirect must not send the body in clear text.
    return {{}, "unsupported protocol scheme \"" + o.scheme + "\""};
  }
  return {o, std::nullopt};
}

enum class Abort { None, Connect, Handshake, Idle, Total, BodyTooLarge, HeaderTooLarge, Deadline };

// How often the transfer loop looks at the bounds when nothing happens.
constexpr int kTurnMs = 50;
// How far behind our own bounds libcurl's time-outs are set.
constexpr int64_t kBackstopMs = 200;

// State of one request on the wire; the callbacks see it through their user pointer.
struct Exchange {
  CURL* handle = nullptr;
  const HttpLimits* limits = nullptr;
  std::optional<Clock::time_point> deadline;  // the run's, cutting every bound here
  Clock::time_point totalEnd{};               // the end of the whole operation's bound
  std::string body;
  std::string statusLine;  // the last one seen: interim and redirect replies come first
  Clock::time_point started{};
  Clock::time_point lastActivity{};
  std::optional<Clock::time_point> tlsStarted;  // TCP is up and TLS begins
  TlsShare trust;
  curl_off_t lastUploaded = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;  // this exchange's connection
  uint64_t lastReceived = 0;               // bytes the kernel took in on it
  bool bodyStarted = false;
  Abort abort = Abort::None;
  bool reserved = false;     // room for the announced body length was made
  bool outOfMemory = false;  // a callback could not take what it was handed
};

// Replies reach tens of megabytes. Growing the body piece by piece would copy
// it again at every doubling and touch about twice its size in fresh memory,
// so room for the announced length (within the size bound) is made once.
void reserveAnnouncedLength(Exchange& ex) {
  ex.reserved = true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ex.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
  if (length > 0 && length <= ex.limits->max_body) {
    ex.body.reserve(static_cast<size_t>(length));
  }
}

size_t takeBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  size_t n = size * count;
  ex.lastActivity = Clock::now();
  if (static_cast<int64_t>(ex.body.size() + n) > ex.limits->max_body) {
    ex.abort = Abort::BodyTooLarge;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  ex.bodyStarted = true;
  if (!ex.reserved) reserveAnnouncedLength(ex);
  ex.body.append(data, n);
  return n;
}

size_t takeHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  size_t n = size * count;
  ex.lastActivity = Clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    ex.statusLine = line;
  }
  return n;
}

// An exception must not unwind through libcurl's C frames: a failed
// allocation stops the transfer here and is thrown again once libcurl is out
// of the way (see httpPost), so the run still ends with the step's status.
template <size_t (*Take)(char*, size_t, size_t, void*)>
size_t guarded(char* data, size_t size, size_t count, void* user) {
  try {
    return Take(data, size, count, user);
  } catch (const std::bad_alloc&) {
    static_cast<Exchange*>(user)->outOfMemory = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
}

int onSocket(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<Exchange*>(user)->socket = fd;
  return CURL_SOCKOPT_OK;
}

// Bytes received on the connection so far, counted by the kernel: libcurl
// reports headers only by whole lines, so a line trickled in byte by byte
// would otherwise look like silence.
uint64_t bytesReceived(curl_socket_t fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (fd == CURL_SOCKET_BAD || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_bytes_received;
}

// libcurl sets up the TLS context once the connection below it is made.
CURLcode onTlsStart(CURL*, void* sslCtx, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.tlsStarted = Clock::now();
  useTrust(ex.trust, sslCtx);
  return CURLE_OK;
}

// The bounds libcurl has no option for: the TCP connection and the TLS
// handshake each on their own, and the longest stretch without data.
Abort overBound(Exchange& ex) {
  const HttpLimits& lim = *ex.limits;
  auto now = Clock::now();
  if (ex.deadline && now >= *ex.deadline) return Abort::Deadline;
  if (now >= ex.totalEnd) return Abort::Total;
  curl_off_t tlsUs = 0, uploaded = 0;
  curl_easy_getinfo(ex.handle, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
  curl_easy_getinfo(ex.handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  if (!ex.tlsStarted) {
    return now - ex.started > std::chrono::milliseconds(lim.connect_timeout_ms) ? Abort::Connect
                                                                                : Abort::None;
  }
  if (tlsUs == 0) {
    ex.lastActivity = now;  // the idle clock starts once TLS is up
    return now - *ex.tlsStarted > std::chrono::milliseconds(lim.tls_handshake_ms) ? Abort::Handshake
                                                                                  : Abort::None;
  }
  uint64_t received = bytesReceived(ex.socket);
  if (uploaded != ex.lastUploaded || received != ex.lastReceived) {
    ex.lastUploaded = uploaded;
    ex.lastReceived = received;
    ex.lastActivity = now;
  }
  return now - ex.lastActivity > std::chrono::milliseconds(lim.idle_ms) ? Abort::Idle : Abort::None;
}

// Milliseconds from now until `until`, rounded up so that a time-out set to
// it never fires before `until`; at least 1.
int64_t msUntil(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return std::max<int64_t>(1, left);
}

// A turn ends early when the end of the operation falls inside it.
int64_t turnMs(const Exchange& ex) {
  int64_t ms = std::min<int64_t>(kTurnMs, msUntil(ex.totalEnd));
  return ex.deadline ? std::min(ms, msUntil(*ex.deadline)) : ms;
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Runs one request to its end, checking the bounds between turns.
CURLcode transfer(CURL* h, Exchange& ex) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      rc = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      rc = CURLE_RECV_ERROR;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      }
      break;
    }
    if (ex.abort == Abort::None) ex.abort = overBound(ex);
    if (ex.abort != Abort::None) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(turnMs(ex)), nullptr);
  }
  curl_multi_remove_handle(multi.get(), h);
  return rc;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// libcurl's built-in CA file and directory: the system store.
const std::pair<std::string, std::string>& systemTrust() {
  static const auto paths = [] {
    std::pair<std::string, std::string> out;
    std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
    char* file = nullptr;
    char* dir = nullptr;
    if (h && curl_easy_getinfo(h.get(), CURLINFO_CAINFO, &file) == CURLE_OK && file)
      out.first = file;
    if (h && curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &dir) == CURLE_OK && dir) out.second = dir;
    return out;
  }();
  return paths;
}

// The trusted CAs: each location as given, else from the environment, else the system's.
Result<TlsShare> trustFor(const HttpOptions& options) {
  std::string caFile = options.caFile.empty() ? envValue("SSL_CERT_FILE", "") : options.caFile;
  std::string caDir = options.caDir.empty() ? envValue("SSL_CERT_DIR", "") : options.caDir;
  if (caFile.empty()) caFile = systemTrust().first;
  if (caDir.empty()) caDir = systemTrust().second;
  return tlsShare(caFile, caDir);
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string protoName(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1:
      return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2.0";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3.0";
    default:
      return "HTTP/1.1";
  }
}

bool isRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

void setCommonOptions(CURL* h, const HttpOptions& options, Exchange& ex, char* errorBuffer) {
  const HttpLimits& lim = options.limits;
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  // Sessions are resumed only with the host and port that made them.
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, ex.trust.sessions);
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // server cookies live for this operation only
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, onTlsStart);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &ex);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, onSocket);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &ex);
  // The trust store comes from the share (onTlsStart); libcurl reads none.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  // An explicit proxy ("" for none) keeps libcurl from reading other variables.
  std::string proxy = envValue("HTTPS_PROXY", "https_proxy");
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, proxyBypassList(envValue("NO_PROXY", "no_proxy")).c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(lim.keepalive_s));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(lim.keepalive_s));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, guarded<takeBody>);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, guarded<takeHeader>);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
}

// Which of our bounds a failure reported by libcurl stands for, if any.
Abort libcurlAbort(CURLcode rc, const Exchange& ex,
                   const std::optional<Clock::time_point>& deadline) {
  auto now = Clock::now();
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    if (deadline && now >= *deadline) return Abort::Deadline;
    if (now >= ex.totalEnd) return Abort::Total;
  }
  // libcurl has no error of its own for a header line over its ceiling.
  if (rc == CURLE_OUT_OF_MEMORY && ex.tlsStarted && !ex.bodyStarted) return Abort::HeaderTooLarge;
  return Abort::None;
}

std::string deadlineText(const std::string& url, int64_t deadlineSeconds) {
  return "Post \"" + url + "\": run deadline of " + std::to_string(deadlineSeconds) + " s exceeded";
}

std::string failureText(const std::string& url, CURLcode rc, const Exchange& ex,
                        const char* errorBuffer, int64_t deadlineSeconds) {
  std::string why;
  switch (ex.abort) {
    case Abort::BodyTooLarge:
      why = "reply body exceeds " + std::to_string(ex.limits->max_body) + " bytes";
      break;
    case Abort::Connect:
      why = "no connection within " + std::to_string(ex.limits->connect_timeout_ms) + " ms";
      break;
    case Abort::Handshake:
      why = "TLS handshake timeout";
      break;
    case Abort::Idle:
      why = "no data received for " + std::to_string(ex.limits->idle_ms) + " ms";
      break;
    case Abort::Total:
      why = "timed out after " + std::to_string(ex.limits->total_ms) +
            " ms, the bound on the whole operation";
      break;
    case Abort::HeaderTooLarge:
      why = "reply header line exceeds " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
      break;
    case Abort::Deadline:
      return deadlineText(url, deadlineSeconds);
    case Abort::None:
      why = *errorBuffer != '\0' ? errorBuffer : curl_easy_strerror(rc);
      break;
  }
  return "Post \"" + url + "\": " + why;
}

// Whether a request made to `from` may be repeated to `location`: the same
// scheme, host and port, and no credentials slipped into the URL.
bool repeatableTo(const Origin& from, const std::string& location) {
  auto target = parseUrl(location);
  if (target.error) return true;  // not followed anyway: the next hop names why
  return target.value.origin == from && !target.value.userInfo;
}

HttpResult noReply(std::string error) {
  HttpResult r;
  r.outcome = HttpOutcome::NoReply;
  r.error = std::move(error);
  return r;
}

}  // namespace

std::string proxyBypassList(std::string_view noProxy) {
  auto first = noProxy.find_first_not_of(" \t");
  if (first == std::string_view::npos) return kAlwaysDirect;
  noProxy = noProxy.substr(first, noProxy.find_last_not_of(" \t") - first + 1);
  if (noProxy == "*") return "*";  // libcurl honours "*" only as the whole list
  return std::string(noProxy) + "," + kAlwaysDirect;
}

std::string sessionCookie(std::string_view token) {
  std::string value;
  for (char c : token) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == ';' || c == '\\') continue;
    value += c;
  }
  if (value.find_first_of(" ,") != std::string::npos) value = "\"" + value + "\"";
  return std::string(kSessionCookieName) + "=" + value;
}

HttpResult httpPost(const HttpRequest& request, const HttpOptions& options) {
  globalInit();
  HttpResult result;
  auto origin = parseOrigin(request.url);
  if (origin.error) {
    result.error = "parse \"" + request.url + "\": " + *origin.error;
    return result;
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const char* h : {"Content-Type: application/json", "Accept: application/json", "Expect:"}) {
    curl_slist* grown = curl_slist_append(headers.get(), h);
    if (grown == nullptr) break;
    headers.release();
    headers.reset(grown);
  }
  if (!handle || !headers) {
    result.error = "Post \"" + request.url + "\": cannot create the HTTP client";
    return result;
  }
  CURL* h = handle.get();
  const HttpLimits& lim = options.limits;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Exchange ex;
  ex.handle = h;
  ex.limits = &lim;
  ex.deadline = options.deadline;
  auto trust = trustFor(options);
  if (trust.error) return noReply("Post \"" + request.url + "\": " + *trust.error);
  ex.trust = trust.value;
  setCommonOptions(h, options, ex, errorBuffer);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  std::string cookie = request.sessionToken ? sessionCookie(*request.sessionToken) : "";

  TimePoint sent = nowWithMonotonic();
  ex.totalEnd = Clock::now() + std::chrono::milliseconds(lim.total_ms);
  std::string url = request.url;
  bool post = true;
  for (int n = 1;; ++n) {
    auto hopOrigin = parseOrigin(url);
    if (hopOrigin.error) return noReply("Post \"" + url + "\": " + *hopOrigin.error);
    if (options.deadline && Clock::now() >= *options.deadline) {
      // Nothing goes out once the run's time is up.
      std::string text = deadlineText(url, options.deadlineSeconds);
      if (n == 1) {
        result.error = std::move(text);
        return result;
      }
      return noReply(std::move(text));
    }
    // The transfer loop ends the operation on time; libcurl's own time-outs
    // only stand behind it.
    int64_t leftMs = msUntil(ex.totalEnd) + kBackstopMs;
    // libcurl's connect time-out spans TCP and TLS; each has its own bound above.
    int64_t connectMs = lim.connect_timeout_ms + lim.tls_handshake_ms;
    if (options.deadline) {
      int64_t runLeftMs = msUntil(*options.deadline) + kBackstopMs;
      leftMs = std::min(leftMs, runLeftMs);
      connectMs = std::min(connectMs, runLeftMs);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(leftMs));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    if (post) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // The session cookie goes to the server it belongs to and nowhere else.
    bool sameOrigin = hopOrigin.value == origin.value;
    curl_easy_setopt(h, CURLOPT_COOKIE,
                     request.sessionToken && sameOrigin ? cookie.c_str() : nullptr);

    ex.body.clear();
    ex.reserved = false;
    ex.statusLine.clear();
    ex.started = ex.lastActivity = Clock::now();
    ex.lastUploaded = 0;
    ex.tlsStarted.reset();
    ex.socket = CURL_SOCKET_BAD;
    ex.lastReceived = 0;
    ex.bodyStarted = false;
    ex.abort = Abort::None;
    ex.outOfMemory = false;
    errorBuffer[0] = '\0';
    CURLcode rc = transfer(h, ex);
    if (ex.outOfMemory) throw std::bad_alloc();
    if (ex.abort == Abort::None) ex.abort = libcurlAbort(rc, ex, options.deadline);
    if (rc != CURLE_OK) {
      return noReply(failureText(url, rc, ex, errorBuffer, options.deadlineSeconds));
    }

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (isRedirect(code) && location != nullptr) {
      if (n >= lim.max_requests) {
        return noReply("Post \"" + url + "\": stopped after " + std::to_string(lim.max_requests) +
                       " redirects");
      }
      // 301, 302 and 303 turn into a GET without body; 307 and 308 repeat the
      // request, body and all, so only to the origin it was meant for.
      if (code == 301 || code == 302 || code == 303) {
        post = false;
      } else if (!repeatableTo(hopOrigin.value, location)) {
        return noReply("Post \"" + url + "\": refused redirect to another origin \"" +
                       std::string(location) + "\"");
      }
      url = location;
      continue;
    }

    long version = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    result.outcome = HttpOutcome::Replied;
    result.reply.StatusCode = code;
    result.reply.Status = replyStatusText(
        code, version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1, ex.statusLine);
    result.reply.Proto = protoName(version);
    result.reply.Body = std::move(ex.body);
    result.reply.Sent = sent;
    result.reply.Received = nowWithMonotonic();
    return result;
  }
}

std::string replyStatusText(int64_t code, bool http1, std::string_view statusLine) {
  std::string standard = std::to_string(code);
  // Appended in place: no temporary, and GCC 12 at -O3 misreads the
  // temporary's concatenation as an overlapping copy (-Wrestrict).
  if (auto reason = statusReason(code); !reason.empty()) {
    standard += ' ';
    standard += reason;
  }
  if (!http1) return standard;
  auto sp = statusLine.find(' ');
  if (sp == std::string_view::npos) return standard;
  std::string_view rest = statusLine.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto codeEnd = rest.find(' ');
  if (codeEnd == std::string_view::npos ||
      rest.find_first_not_of(' ', codeEnd) == std::string_view::npos) {
    return standard;
  }
  return std::string(rest);
}

std::string_view statusReason(int64_t code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}
