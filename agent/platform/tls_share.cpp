#include "agent/platform/tls_share.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "agent/platform/ca_store.h"
#include "agent/platform/memory_reserve.h"

namespace tallowbright {

namespace {

struct LoadedStore {
  X509_STORE* store = nullptr;
  CaDirectory* caDirectory = nullptr;
};

// The store as libcurl would build it for these locations, with its flags.
// Running out of memory is thrown, not passed off as a faulty file.
Result<LoadedStore> loadStore(const std::string& caFile, const std::string& caDir) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!store) throwOutOfMemory();
  LoadedStore loaded;
  if (!caFile.empty()) {
    if (Error error = addCaFile(store.get(), caFile)) return {{}, error};
  }
  if (!caDir.empty()) {
    Result<CaDirectory*> dir = addCaDirectory(store.get(), caDir);
    if (dir.error) return {{}, dir.error};
    loaded.caDirectory = dir.value;
  }
  // Chains are built from the trusted store first, and a trusted intermediate
  // is enough: what libcurl sets on the stores it builds itself.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  loaded.store = store.release();
  return {loaded, std::nullopt};
}

Result<TlsShare> makeShare(const std::string& caFile, const std::string& caDir) {
  auto loaded = loadStore(caFile, caDir);
  if (loaded.error) return {{}, loaded.error};
  CURLSH* sessions = curl_share_init();
  if (sessions == nullptr ||
      curl_share_setopt(sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    if (sessions != nullptr) curl_share_cleanup(sessions);
    X509_STORE_free(loaded.value.store);
    throwOutOfMemory();
  }
  return {{loaded.value.store, sessions, loaded.value.caDirectory}, std::nullopt};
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

Error readyRandomness() {
  static bool ready = false;
  if (ready) return std::nullopt;
  unsigned char probe[16];
  ERR_clear_error();
  if (RAND_priv_bytes(probe, sizeof probe) == 1 && RAND_bytes(probe, sizeof probe) == 1) {
    ready = true;
    return std::nullopt;
  }
  // A failure that could not even record itself is one of memory too.
  if (ERR_peek_error() == 0 || opensslRanOutOfMemory()) throwOutOfMemory();
  return "the random number generator cannot be set up";
}

Result<TlsShare> trustedShare(const std::string& caFile, const std::string& caDir) {
  if (Error e = readyRandomness()) return {{}, e};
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

}  // namespace tallowbright
