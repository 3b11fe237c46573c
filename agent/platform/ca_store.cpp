#include "agent/platform/ca_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "agent/platform/local_file.h"
#include "agent/platform/memory_reserve.h"

namespace tallowbright {

namespace {

// Far above any real bundle (the system's holds about 150 CAs in 200 KB).
constexpr size_t kMaxCaFileBytes = 16 << 20;
// A subject hash with more CAs than this is not a real directory.
constexpr int kMaxSameHash = 256;

// OpenSSL reports a failed allocation as an error like any other, often
// under errors of its own callers that say nothing of memory.
void throwIfOutOfMemory() {
  if (opensslRanOutOfMemory()) throwOutOfMemory();
}

}  // namespace

bool opensslRanOutOfMemory() {
  bool outOfMemory = false;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    if (ERR_GET_REASON(e) == ERR_R_MALLOC_FAILURE) outOfMemory = true;
  }
  return outOfMemory;
}

namespace {

// Adds the certificates and revocation lists in `pem`; how many were added.
int addPem(X509_STORE* store, const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) throwOutOfMemory();
  ERR_clear_error();
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (infos == nullptr) {
    // A file without any PEM block gives an empty list, not none: none with
    // nothing recorded is a failure that could not even record its error.
    if (ERR_peek_error() == 0) throwOutOfMemory();
    throwIfOutOfMemory();
    return 0;
  }
  int added = 0;
  bool outOfMemory = false;
  for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) {
      if (X509_STORE_add_cert(store, info->x509) == 1)
        ++added;
      else
        outOfMemory = true;
    }
    if (info->crl != nullptr) {
      if (X509_STORE_add_crl(store, info->crl) == 1)
        ++added;
      else
        outOfMemory = true;
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (outOfMemory) throwIfOutOfMemory();
  return added;
}

// The store's object of `type` and subject `name` into `ret`, if it has one.
bool retrieve(X509_STORE* store, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (X509_STORE_lock(store) != 1) return false;
  X509_OBJECT* found = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
  bool ok = false;
  // A lookup hands the object over borrowed, as OpenSSL's own do: the caller
  // takes its own reference. set1 takes one, which is given back at once.
  if (found != nullptr && type == X509_LU_X509) {
    X509* cert = X509_OBJECT_get0_X509(found);
    ok = X509_OBJECT_set1_X509(ret, cert) == 1;
    if (ok) X509_free(cert);
  } else if (found != nullptr) {
    X509_CRL* crl = X509_OBJECT_get0_X509_CRL(found);
    ok = X509_OBJECT_set1_X509_CRL(ret, crl) == 1;
    if (ok) X509_CRL_free(crl);
  }
  X509_STORE_unlock(store);
  return ok;
}

// OpenSSL's own directory lookup opens the files with fopen(), which waits
// forever on a FIFO; this one reads them as local files, within a byte budget
// and the run's deadline. Called from inside OpenSSL, so nothing may be
// thrown: a failure is a CA not found, and why is left in the state.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509 && type != X509_LU_CRL) return 0;
  auto* dir = static_cast<CaDirectory*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (dir == nullptr || store == nullptr || name == nullptr) return 0;
  try {
    int ok = 0;
    const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    if (ok != 1) {
      throwIfOutOfMemory();
      return 0;
    }
    char base[16];
    std::snprintf(base, sizeof base, "%08lx.%s", hash, type == X509_LU_CRL ? "r" : "");
    size_t budget = kMaxCaLookupBytes;
    for (int i = 0; i < kMaxSameHash && budget > 0; ++i) {
      if (dir->deadline && std::chrono::steady_clock::now() >= *dir->deadline) {
        dir->deadlinePassed = true;
        break;
      }
      Result<std::string> pem = readRegularFile(dir->path + "/" + base + std::to_string(i),
                                                std::min(budget, kMaxCaFileBytes));
      if (pem.error.isNotFound()) break;
      if (pem.error) continue;
      budget -= pem.value.size();
      addPem(store, pem.value);
    }
    return retrieve(store, type, name, ret) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    dir->outOfMemory = true;
  } catch (...) {
  }
  ERR_clear_error();
  return 0;
}

void freeLookup(X509_LOOKUP* lookup) {
  delete static_cast<CaDirectory*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* hashedDirectoryMethod() {
  // Made once and shared by every store of the process, as OpenSSL's are.
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("hashed CA directory, local files");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, bySubject);
      X509_LOOKUP_meth_set_free(m, freeLookup);
    }
    return m;
  }();
  if (method == nullptr) throwOutOfMemory();
  return method;
}

}  // namespace

Error addCaFile(X509_STORE* store, const std::string& path) {
  const std::string failed = "error setting certificate file: " + path;
  Result<std::string> pem = readRegularFile(path, kMaxCaFileBytes);
  if (pem.error) return failed + ": " + *pem.error;
  return addPem(store, pem.value) > 0 ? Error{} : Error(failed);
}

Result<CaDirectory*> addCaDirectory(X509_STORE* store, const std::string& path) {
  const std::string failed = "error setting certificate path: " + path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {nullptr, failed + ": " + std::strerror(errno)};
  if (!S_ISDIR(st.st_mode)) return {nullptr, failed + ": " + std::strerror(ENOTDIR)};
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, hashedDirectoryMethod());
  if (lookup == nullptr) throwOutOfMemory();
  auto* dir = new CaDirectory;
  dir->path = path;
  if (X509_LOOKUP_set_method_data(lookup, dir) != 1) {
    delete dir;
    throwOutOfMemory();
  }
  return {dir, std::nullopt};
}

}  // namespace tallowbright
