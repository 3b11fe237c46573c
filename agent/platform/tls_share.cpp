#include "agent/platform/tls_share.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "agent/platform/ca_store.h"

namespace {

// The store as libcurl would build it for these locations, with its flags.
// Running out of memory is thrown, not passed off as a faulty file.
Result<X509_STORE*> loadStore(const std::string& caFile, const std::string& caDir) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) throw std::bad_alloc();
  Error error;
  if (!caFile.empty()) error = addCaFile(store.get(), caFile);
  if (!error && !caDir.empty()) error = addCaDirectory(store.get(), caDir);
  if (error) return {nullptr, error};
  // Chains are built from the trusted store first, and a trusted intermediate
  // is enough: what libcurl sets on the stores it builds itself.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return {store.release(), std::nullopt};
}

Result<TlsShare> makeShare(const std::string& caFile, const std::string& caDir) {
  auto store = loadStore(caFile, caDir);
  if (store.error) return {{}, store.error};
  CURLSH* sessions = curl_share_init();
  if (sessions == nullptr ||
      curl_share_setopt(sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    if (sessions != nullptr) curl_share_cleanup(sessions);
    X509_STORE_free(store.value);
    throw std::bad_alloc();
  }
  return {{store.value, sessions}, std::nullopt};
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

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

Result<TlsShare> trustedShare(const std::string& caFile, const std::string& caDir) {
  // A CA given for the run replaces the system store, not adds to it.
  if (!caFile.empty() || !caDir.empty()) return tlsShare(caFile, caDir);
  std::string file = caFile.empty() ? envValue("SSL_CERT_FILE") : caFile;
  std::string dir = caDir.empty() ? envValue("SSL_CERT_DIR") : caDir;
  if (file.empty()) file = systemTrust().first;
  if (dir.empty()) dir = systemTrust().second;
  return tlsShare(file, dir);
}

Result<TlsShare> tlsShare(const std::string& caFile, const std::string& caDir) {
  // One process runs its operations one after another: no locking. Kept for
  // the life of the process, as libcurl's own handles are.
  static auto* shares = new std::map<std::pair<std::string, std::string>, TlsShare>;
  auto key = std::make_pair(caFile, caDir);
  auto it = shares->find(key);
  if (it != shares->end()) return {it->second, std::nullopt};
  auto made = makeShare(caFile, caDir);
  if (!made.error) shares->emplace(key, made.value);
  return made;
}

void useTrust(const TlsShare& share, void* sslCtx) {
  auto* store = static_cast<X509_STORE*>(share.store);
  if (X509_STORE_up_ref(store) == 1) SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
}
