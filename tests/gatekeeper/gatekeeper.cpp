#include "tests/gatekeeper/gatekeeper.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace gk {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// httplib files the peer's and our own address among the request headers.
bool isInternalHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

// A string member of a JSON object body; nullopt when there is none.
std::optional<std::string> stringMember(const std::string& body, const char* name) {
  rapidjson::Document doc;
  doc.Parse(body.c_str(), body.size());
  if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
  auto it = doc.FindMember(name);
  if (it == doc.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string reqTypeOf(const std::string& body) {
  return stringMember(body, "ReqType").value_or("");
}

// "/r/N" gives N; -1 for any other path.
long chainStep(const std::string& path) {
  if (path.rfind("/r/", 0) != 0 || path.size() == 3 || path.size() > 12) return -1;
  long n = 0;
  for (char c : path.substr(3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

int socketOf(const httplib::Request& req) {
  return req.ssl ? SSL_get_fd(req.ssl) : -1;
}

// Makes the kernel answer the coming close with a reset instead of a FIN.
void resetOnClose(int fd) {
  if (fd < 0) return;
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

std::string_view routeName(Route r) {
  switch (r) {
    case Route::Login:
      return "login";
    case Route::Logout:
      return "logout";
    case Route::SystemCounter:
      return "SystemCounter";
    case Route::ServerStatus:
      return "ServerStatus";
    case Route::SystemInfo:
      return "SystemInfo";
    case Route::Extra:
      return "extra";
    case Route::Chain:
      return "chain";
    case Route::Unknown:
      break;
  }
  return "unknown";
}

bool RecordedRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
}

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.first, name)) return h.second;
  return {};
}

std::vector<std::string> RecordedRequest::headerValues(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (equalsIgnoreCase(h.first, name)) out.push_back(h.second);
  return out;
}

struct Gatekeeper::Impl {
  GatekeeperOptions options;
  mutable std::mutex mu;
  Scenario scenario;
  std::vector<RecordedRequest> record;
  mutable std::condition_variable recordCv;

  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopping = false;

  std::unique_ptr<TempDir> certDir;
  std::shared_ptr<const TestPki> pki;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::atomic<int> port{0};
  std::atomic<bool> listenDone{false};

  Route routeOf(const RecordedRequest& r, const Scenario& s) const {
    if (s.paths.count(r.path)) return Route::Extra;
    if (chainStep(r.path) >= 0) return Route::Chain;
    if (r.path == "/login") return Route::Login;
    if (r.path == "/logout") return Route::Logout;
    if (r.path == "/api/cfg") {
      if (r.reqType == "SystemCounter") return Route::SystemCounter;
      if (r.reqType == "ServerStatus") return Route::ServerStatus;
      if (r.reqType == "SystemInfo") return Route::SystemInfo;
    }
    return Route::Unknown;
  }

  Reply replyFor(const RecordedRequest& r, const Scenario& s) const {
    switch (r.route) {
      case Route::Extra:
        return s.paths.at(r.path);
      case Route::Chain: {
        long n = chainStep(r.path);
        if (n == 0) return s.chainEnd;
        return redirectTo(s.chainStatus, "/r/" + std::to_string(n - 1));
      }
      case Route::Login:
        // As a real gatekeeper refuses a wrong password.
        if (!options.password.empty() && stringMember(r.body, "password") != options.password)
          return jsonReply(R"({"success":false,"message":"invalid credentials"})", 401);
        return s.login;
      case Route::Logout:
        return s.logout;
      case Route::SystemCounter:
        return s.systemCounter;
      case Route::ServerStatus:
        return s.serverStatus;
      case Route::SystemInfo:
        return s.systemInfo;
      case Route::Unknown:
        break;
    }
    return jsonReply(R"({"success":false,"message":"not found"})", 404);
  }

  // Waits for the stall of a reply; false when the server stops meanwhile.
  bool stall(const Reply& reply) {
    std::unique_lock lock(stopMu);
    if (reply.hang) {
      stopCv.wait(lock, [&] { return stopping; });
      return false;
    }
    if (reply.delayMs > 0)
      stopCv.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [&] { return stopping; });
    return !stopping;
  }

  // httplib always writes the standard reason phrase, so a reply with a phrase
  // of its own is written here directly on the TLS connection, which is then
  // shut for writing: what httplib writes after it goes nowhere.
  static void writeOwnReply(const httplib::Request& req, const Reply& reply,
                            const std::string& bytes) {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    text += "Content-Type: " + reply.contentType + "\r\n";
    text += "Content-Length: " + std::to_string(bytes.size()) + "\r\n";
    if (reply.gzip) text += "Content-Encoding: gzip\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    text += "Connection: close\r\n\r\n";
    text += bytes;
    // The handler runs on the connection's own thread, the only user of its SSL.
    SSL* ssl = const_cast<SSL*>(req.ssl);
    for (size_t done = 0; done < text.size();) {
      int n = SSL_write(ssl, text.data() + done, static_cast<int>(text.size() - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    shutdown(socketOf(req), SHUT_WR);
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.remotePort = req.remote_port;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    r.version = req.version;
    for (const auto& h : req.headers)
      if (!isInternalHeader(h.first)) r.headers.emplace_back(h.first, h.second);
    r.body = req.body;
    r.reqType = reqTypeOf(req.body);
    Reply reply;
    {
      std::lock_guard lock(mu);
      r.route = routeOf(r, scenario);
      reply = replyFor(r, scenario);
      record.push_back(r);
    }
    recordCv.notify_all();

    int fd = socketOf(req);
    if (!stall(reply) || reply.fault == Fault::CloseBeforeHeaders) {
      // Nothing of the reply may leave: the writes that httplib still tries fail.
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
      return;
    }

    auto bytes = std::make_shared<std::string>(reply.gzip ? gzipCompress(reply.body) : reply.body);
    if (!reply.reason.empty() && req.ssl) {
      writeOwnReply(req, reply, *bytes);
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.gzip) res.set_header("Content-Encoding", "gzip");
    bool cut = reply.fault == Fault::ResetMidReply;
    if (bytes->empty()) {
      res.set_header("Content-Type", reply.contentType);
      if (cut) resetOnClose(fd);
      return;
    }
    // A content provider keeps httplib from compressing the body on its own.
    res.set_content_provider(
        bytes->size(), reply.contentType,
        [bytes, cut, fd](size_t offset, size_t length, httplib::DataSink& sink) {
          if (cut) {
            size_t half = bytes->size() / 2;
            if (offset < half) sink.write(bytes->data(), half);
            resetOnClose(fd);
            return false;
          }
          sink.write(bytes->data() + offset, length);
          return true;
        });
  }
};

Gatekeeper::Gatekeeper(Scenario scenario, GatekeeperOptions options) : impl_(new Impl) {
  impl_->options = std::move(options);
  impl_->scenario = std::move(scenario);
}

Gatekeeper::~Gatekeeper() {
  stop();
}

Error Gatekeeper::start() {
  Impl& m = *impl_;
  if (m.server) return "the gatekeeper is already started";
  // A peer that goes away mid-write must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  m.pki = m.options.pki;
  if (!m.pki) {
    m.certDir = std::make_unique<TempDir>("gatekeeper-pki");
    if (m.certDir->path().empty()) return "cannot make a temporary directory";
    auto made = makeTestPki(m.certDir->path());
    if (made.error) return made.error;
    m.pki = std::make_shared<const TestPki>(std::move(made.value));
  }
  const CertFiles& files = m.pki->files(m.options.cert);
  if (m.options.plainHttp)
    m.server = std::make_unique<httplib::Server>();
  else
    m.server = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
  if (!m.server->is_valid()) {
    m.server.reset();
    return "cannot load the server certificate " + files.cert;
  }
  m.server->new_task_queue = [] { return new httplib::ThreadPool(16); };
  m.server->set_keep_alive_timeout(m.options.keepAliveSeconds);
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm holds the body back for the client's delayed ACK (~40 ms).
  m.server->set_tcp_nodelay(true);
  auto handler = [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res); };
  m.server->Get(".*", handler);
  m.server->Post(".*", handler);
  m.server->Put(".*", handler);
  m.server->Patch(".*", handler);
  m.server->Delete(".*", handler);
  m.server->Options(".*", handler);
  int port = m.options.port;
  if (port != 0) {
    // httplib's default SO_REUSEPORT would let a second simulator share the
    // port and answer every other request: a taken port must be an error.
    m.server->set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }
  errno = 0;
  if (port == 0)
    port = m.server->bind_to_any_port("127.0.0.1");
  else if (!m.server->bind_to_port("127.0.0.1", port))
    port = -1;
  if (port <= 0) {
    // The bind's own reason, such as "Address already in use", when it is known.
    const std::string why = errno != 0 ? std::string(": ") + std::strerror(errno) : "";
    m.server.reset();
    return (m.options.port == 0 ? "cannot bind 127.0.0.1"
                                : "cannot bind 127.0.0.1 port " + std::to_string(m.options.port)) +
           why;
  }
  m.port = port;
  m.thread = std::thread([&m] {
    m.server->listen_after_bind();
    m.listenDone = true;
  });
  for (int i = 0; i < 2000 && !m.server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::nullopt;
}

void Gatekeeper::stop() {
  Impl& m = *impl_;
  if (!m.server) return;
  {
    std::lock_guard lock(m.stopMu);
    m.stopping = true;
  }
  m.stopCv.notify_all();
  // httplib's stop() does nothing before the listening loop runs, and must be
  // called once only: wait for the loop, stop it, wait for its end.
  bool stopped = false;
  while (!m.listenDone) {
    if (!stopped && m.server->is_running()) {
      m.server->stop();
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m.thread.join();
  m.server.reset();
}

int Gatekeeper::port() const {
  return impl_->port;
}

std::string Gatekeeper::caFile() const {
  return impl_->pki ? impl_->pki->caFile : std::string();
}

const TestPki& Gatekeeper::pki() const {
  static const TestPki none;
  return impl_->pki ? *impl_->pki : none;
}

std::string Gatekeeper::url(std::string_view path) const {
  return "https://localhost:" + std::to_string(port()) + std::string(path);
}

void Gatekeeper::setScenario(Scenario scenario) {
  std::lock_guard lock(impl_->mu);
  impl_->scenario = std::move(scenario);
}

void Gatekeeper::updateScenario(const std::function<void(Scenario&)>& change) {
  std::lock_guard lock(impl_->mu);
  change(impl_->scenario);
}

Scenario Gatekeeper::scenario() const {
  std::lock_guard lock(impl_->mu);
  return impl_->scenario;
}

std::vector<RecordedRequest> Gatekeeper::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->record;
}

std::size_t Gatekeeper::requestCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->record.size();
}

void Gatekeeper::clearRequests() {
  std::lock_guard lock(impl_->mu);
  impl_->record.clear();
}

bool Gatekeeper::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mu);
  return impl_->recordCv.wait_for(lock, timeout, [&] { return impl_->record.size() >= n; });
}

Reply jsonReply(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply redirectTo(int status, std::string location) {
  Reply r;
  r.status = status;
  r.contentType = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

std::string loginBody(std::string_view token, bool success) {
  std::string t(token);
  return std::string(R"({"success":)") + (success ? "true" : "false") + R"(,"message":")" +
         (success ? "login successful" : "login failed") +
         R"(","info":{"MsgType":"LoginResponse","Result":1,"ErrText":"","sessionToken":")" + t +
         R"(","FeatRev":3}})";
}

std::string gzipCompress(std::string_view data) {
  z_stream zs{};
  // windowBits 15 + 16 asks zlib for the gzip wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

Result<std::string> gzipDecompress(std::string_view data) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return {{}, "inflateInit2 failed"};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return {{}, "not a complete gzip stream"};
  return {std::move(out), std::nullopt};
}

}  // namespace gk
