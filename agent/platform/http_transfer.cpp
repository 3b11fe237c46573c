#include "agent/platform/http_transfer.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "agent/platform/ca_store.h"
#include "agent/platform/huge_pages.h"
#include "agent/platform/memory_reserve.h"

namespace tallowbright {

namespace {

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at the bounds when nothing happens.
constexpr int kTurnMs = 50;

// Replies reach tens of megabytes. Growing the body piece by piece would copy
// it again at every doubling and touch about twice its size in fresh memory,
// so room for the announced length (within the size bound) is made once.
void reserveAnnouncedLength(Exchange& ex) {
  ex.wire.reserved = true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(ex.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return;
  if (length > 0 && length <= ex.limits->maxBody) {
    ex.wire.body.reserve(static_cast<size_t>(length));
    adviseHugePages(ex.wire.body.data(), ex.wire.body.capacity());
  }
}

size_t takeBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  size_t n = size * count;
  ex.wire.lastActivity = Clock::now();
  if (static_cast<int64_t>(ex.wire.body.size() + n) > ex.limits->maxBody) {
    ex.wire.abort = Abort::BodyTooLarge;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  ex.wire.bodyStarted = true;
  if (!ex.wire.reserved) reserveAnnouncedLength(ex);
  ex.wire.body.append(data, n);
  return n;
}

size_t takeHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  size_t n = size * count;
  ex.wire.lastActivity = Clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    ex.wire.statusLine = line;
  }
  return n;
}

// An exception must not unwind through libcurl's C frames: a failed
// allocation stops the transfer here and is thrown again once libcurl is out
// of the way (see transfer), so the run still ends with the step's status.
template <size_t (*Take)(char*, size_t, size_t, void*)>
size_t guarded(char* data, size_t size, size_t count, void* user) {
  try {
    return Take(data, size, count, user);
  } catch (const std::bad_alloc&) {
    static_cast<Exchange*>(user)->wire.outOfMemory = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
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

int onSocket(void* user, curl_socket_t fd, curlsocktype) {
  static_cast<Exchange*>(user)->wire.socket = fd;
  return CURL_SOCKOPT_OK;
}

int onClose(void* user, curl_socket_t fd) {
  static_cast<Exchange*>(user)->wire.receivedAtClose = bytesReceived(fd);
  return ::close(fd);
}

// libcurl sets up the TLS context once the connection below it is made.
CURLcode onTlsStart(CURL*, void* sslCtx, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  ex.wire.tlsStarted = Clock::now();
  useTrust(ex.trust, sslCtx);
  return CURLE_OK;
}

Abort overBound(Exchange& ex) {
  const HttpLimits& lim = *ex.limits;
  WireState& w = ex.wire;
  auto now = Clock::now();
  if (ex.deadline && now >= *ex.deadline) return Abort::Deadline;
  if (now >= ex.totalEnd) return Abort::Total;
  curl_off_t tlsUs = 0, uploaded = 0;
  curl_easy_getinfo(ex.handle, CURLINFO_APPCONNECT_TIME_T, &tlsUs);
  curl_easy_getinfo(ex.handle, CURLINFO_SIZE_UPLOAD_T, &uploaded);
  if (!w.tlsStarted) {
    return now - w.started > std::chrono::milliseconds(lim.connectTimeoutMs) ? Abort::Connect
                                                                             : Abort::None;
  }
  if (tlsUs == 0) {
    w.lastActivity = now;  // the idle clock starts once TLS is up
    return now - *w.tlsStarted > std::chrono::milliseconds(lim.tlsHandshakeMs) ? Abort::Handshake
                                                                               : Abort::None;
  }
  uint64_t received = bytesReceived(w.socket);
  if (uploaded != w.lastUploaded || received != w.lastReceived) {
    w.lastUploaded = uploaded;
    w.lastReceived = received;
    w.lastActivity = now;
  }
  return now - w.lastActivity > std::chrono::milliseconds(lim.idleMs) ? Abort::Idle : Abort::None;
}

bool isHeaderRejection(const char* errorBuffer) {
  return errorBuffer != nullptr &&
         std::string_view(errorBuffer).starts_with("Too large response headers");
}

// Which of our bounds a failure reported by libcurl stands for, if any.
Abort libcurlAbort(CURLcode rc, const Exchange& ex) {
  auto now = Clock::now();
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    if (ex.deadline && now >= *ex.deadline) return Abort::Deadline;
    if (now >= ex.totalEnd) return Abort::Total;
  }
  // libcurl has no error of its own for a header line over its ceiling: it
  // reports running out of memory, and says why in its error text only for
  // the headers as a whole. A line over its ceiling shows in what came in.
  if (rc == CURLE_OUT_OF_MEMORY && ex.wire.tlsStarted && !ex.wire.bodyStarted &&
      (isHeaderRejection(ex.errorBuffer) || ex.wire.receivedAtClose > CURL_MAX_HTTP_HEADER)) {
    return Abort::HeaderTooLarge;
  }
  return Abort::None;
}

// A turn ends early when the end of the operation falls inside it.
int64_t turnMs(const Exchange& ex) {
  int64_t ms = std::min<int64_t>(kTurnMs, msUntil(ex.totalEnd));
  return ex.deadline ? std::min(ms, msUntil(*ex.deadline)) : ms;
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

CURLcode runMulti(Exchange& ex) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), ex.handle) != CURLM_OK) {
    return CURLE_OUT_OF_MEMORY;
  }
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
    if (ex.wire.abort == Abort::None) ex.wire.abort = overBound(ex);
    if (ex.wire.abort != Abort::None) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(turnMs(ex)), nullptr);
  }
  curl_multi_remove_handle(multi.get(), ex.handle);
  return rc;
}

}  // namespace

int64_t msUntil(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return std::max<int64_t>(1, left);
}

void attachExchange(Exchange& ex) {
  CURL* h = ex.handle;
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, onTlsStart);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &ex);
  curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, onSocket);
  curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &ex);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, onClose);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, guarded<takeBody>);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, guarded<takeHeader>);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
}

CURLcode transfer(Exchange& ex) {
  ex.wire = WireState{};
  ex.wire.started = ex.wire.lastActivity = Clock::now();
  // The CA directory is read inside the handshake, which reports whatever
  // stopped its lookups as a missing issuer: the lookups say why instead.
  CaDirectory* caDir = ex.trust.caDirectory;
  if (caDir != nullptr) {
    caDir->deadline = ex.deadline;
    caDir->deadlinePassed = caDir->outOfMemory = false;
  }
  CURLcode rc = runMulti(ex);
  if (ex.wire.outOfMemory || (caDir != nullptr && caDir->outOfMemory)) throwOutOfMemory();
  if (caDir != nullptr && caDir->deadlinePassed && ex.wire.abort == Abort::None)
    ex.wire.abort = Abort::Deadline;
  if (ex.wire.abort == Abort::None) ex.wire.abort = libcurlAbort(rc, ex);
  // OpenSSL's failed allocations reach libcurl as TLS errors that say so.
  const bool tlsOutOfMemory =
      ex.errorBuffer != nullptr && std::strstr(ex.errorBuffer, "malloc failure") != nullptr;
  if ((rc == CURLE_OUT_OF_MEMORY || tlsOutOfMemory) && ex.wire.abort == Abort::None) {
    throwOutOfMemory();
  }
  return rc;
}

std::string failureReason(CURLcode rc, const Exchange& ex) {
  const HttpLimits& lim = *ex.limits;
  switch (ex.wire.abort) {
    case Abort::BodyTooLarge:
      return "reply body exceeds " + std::to_string(lim.maxBody) + " bytes";
    case Abort::Connect:
      return "no connection within " + std::to_string(lim.connectTimeoutMs) + " ms";
    case Abort::Handshake:
      return "TLS handshake timeout";
    case Abort::Idle:
      return "no data received for " + std::to_string(lim.idleMs) + " ms";
    case Abort::Total:
      return "timed out after " + std::to_string(lim.totalMs) +
             " ms, the bound on the whole operation";
    case Abort::HeaderTooLarge:
      return "reply header line exceeds " + std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
    case Abort::Deadline:  // the caller's to report, with the run's length
    case Abort::None:
      break;
  }
  const char* told = ex.errorBuffer;
  return told != nullptr && *told != '\0' ? told : curl_easy_strerror(rc);
}

}  // namespace tallowbright
