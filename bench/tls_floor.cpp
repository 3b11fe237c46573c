// The floors of a run's TLS cost: the same five HTTPS POSTs the agent makes
// (login, three queries, logout; same headers, bodies and session cookie), each
// on a fresh connection, with the replies thrown away. Two ways:
//   naive   five easy handles one after another, each reading the CA bundle
//           and making a full handshake (libcurl's defaults otherwise);
//   shared  the same handles driven through one multi handle with libcurl's CA
//           cache and a share handle for TLS sessions.
// Exits 1 unless every request was answered 200 on a connection of its own.
//
// Usage: tls_floor naive|shared BASE_URL CA_FILE TOKEN LOGIN_BODY_FILE USER_AGENT
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

struct Request {
  std::string path, body;
  bool cookie;
};

std::string query(const char* name) {
  return std::string(R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":")") + name +
         R"(","Component":"CFGPROXY","MsgType":"test"})";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s naive|shared BASE_URL CA_FILE TOKEN LOGIN_BODY_FILE UA\n",
                 argv[0]);
    return 2;
  }
  bool shared = std::strcmp(argv[1], "shared") == 0;
  std::string base = argv[2], caFile = argv[3], cookie = std::string("lum.sid=") + argv[4];
  std::ifstream in(argv[5], std::ios::binary);
  std::string login((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Request requests[] = {{"/login", login, false},
                              {"/api/cfg", query("SystemCounter"), true},
                              {"/api/cfg", query("ServerStatus"), true},
                              {"/api/cfg", query("SystemInfo"), true},
                              {"/logout", "", true}};

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = shared ? curl_multi_init() : nullptr;
  CURLSH* share = nullptr;
  if (shared) {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  curl_slist* headers = nullptr;
  for (const char* h : {"Content-Type: application/json", "Accept: application/json", "Expect:"})
    headers = curl_slist_append(headers, h);

  int failures = 0;
  for (const Request& r : requests) {
    CURL* h = curl_easy_init();
    std::string url = base + r.path;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, argv[6]);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    if (r.cookie) curl_easy_setopt(h, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    CURLcode rc = CURLE_OK;
    if (shared) {
      // libcurl caches the CA store only without a CA directory.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(h, CURLOPT_SHARE, share);
      curl_multi_add_handle(multi, h);
      int running = 1;
      while (running > 0) {
        curl_multi_perform(multi, &running);
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE) rc = m->data.result;
      curl_multi_remove_handle(multi, h);
    } else {
      curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
      rc = curl_easy_perform(h);
    }
    long code = 0, connects = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    if (rc != CURLE_OK || code != 200 || connects != 1) {
      std::fprintf(stderr, "%s: %s, status %ld, %ld connections\n", url.c_str(),
                   curl_easy_strerror(rc), code, connects);
      ++failures;
    }
    curl_easy_cleanup(h);
  }
  curl_slist_free_all(headers);
  if (share) curl_share_cleanup(share);
  if (multi) curl_multi_cleanup(multi);
  curl_global_cleanup();
  return failures == 0 ? 0 : 1;
}
