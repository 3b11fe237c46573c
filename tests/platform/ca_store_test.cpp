// The lookups in a hashed CA directory, which OpenSSL runs inside the TLS
// handshake: bounded in bytes over the whole lookup and by the run's
// deadline, checked before each file.
#include "agent/platform/ca_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

using Clock = std::chrono::steady_clock;

struct Cert {
  std::unique_ptr<X509, void (*)(X509*)> x509{nullptr, X509_free};
  std::string stem;  // "<hash>." of its subject
};

Cert readCert(const std::string& pemFile) {
  Cert c;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pemFile.c_str(), "r"), std::fclose);
  if (!f) return c;
  c.x509.reset(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
  if (!c.x509) return c;
  char stem[16];
  std::snprintf(stem, sizeof stem, "%08lx.", X509_subject_name_hash(c.x509.get()));
  c.stem = stem;
  return c;
}

// A file of `size` bytes that takes no room on disk: all zeros, no PEM in it.
void sparseFile(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Whether a lookup in a store of `dir` alone finds the CA.
bool lookupFinds(const std::string& dir, const Cert& ca, std::optional<Clock::time_point> deadline,
                 CaDirectory& seen) {
  std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> store(X509_STORE_new(), X509_STORE_free);
  Result<CaDirectory*> added = addCaDirectory(store.get(), dir);
  EXPECT_EQ(added.error, std::nullopt);
  if (added.error) return false;
  added.value->deadline = deadline;
  std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(),
                                                                 X509_STORE_CTX_free);
  EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr), 1);
  X509_OBJECT* found = X509_STORE_CTX_get_obj_by_subject(ctx.get(), X509_LU_X509,
                                                         X509_get_subject_name(ca.x509.get()));
  seen = *added.value;
  X509_OBJECT_free(found);
  return found != nullptr;
}

class CaStoreTest : public TestPkiSuite {};

// Junk under the CA's hash names ahead of the CA: read while the lookup's
// byte budget lasts, passed over unread when larger than what is left.
TEST_F(CaStoreTest, DirectoryLookupReadsAtMostItsByteBudget) {
  const Cert ca = readCert(pki_->caFile);
  ASSERT_TRUE(ca.x509);
  constexpr off_t kMiB = 1 << 20;
  const struct {
    const char* name;
    int junkFiles;
    off_t junkSize;
    bool found;
  } cases[] = {
      {"the CA alone", 0, 0, true},
      {"a few small files first", 3, 4096, true},
      {"files that leave room", 15, kMiB, true},
      {"files that use up the budget", 16, kMiB, false},
      {"one file as large as the budget", 1, kMaxCaLookupBytes, false},
      {"files larger than the budget, passed over", 200, kMaxCaLookupBytes + 1, true},
      {"files of 4 GiB, passed over", 64, off_t{4} << 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir dir("ca-store-budget");
    for (int i = 0; i < c.junkFiles; ++i) {
      sparseFile(dir.path() + "/" + ca.stem + std::to_string(i), c.junkSize);
    }
    std::filesystem::copy_file(pki_->caFile,
                               dir.path() + "/" + ca.stem + std::to_string(c.junkFiles));
    CaDirectory seen;
    EXPECT_EQ(lookupFinds(dir.path(), ca, std::nullopt, seen), c.found);
    EXPECT_FALSE(seen.deadlinePassed);
    EXPECT_FALSE(seen.outOfMemory);
  }
}

// Once the run's deadline has passed, no further file is read, and the
// lookup says why it found nothing.
TEST_F(CaStoreTest, DirectoryLookupStopsAtTheDeadline) {
  const Cert ca = readCert(pki_->caFile);
  ASSERT_TRUE(ca.x509);
  gk::TempDir dir("ca-store-deadline");
  std::filesystem::copy_file(pki_->caFile, dir.path() + "/" + ca.stem + "0");
  const struct {
    const char* name;
    std::optional<Clock::time_point> deadline;
    bool found;
  } cases[] = {
      {"no deadline", std::nullopt, true},
      {"a deadline ahead", Clock::now() + std::chrono::hours(1), true},
      {"a deadline passed", Clock::now() - std::chrono::milliseconds(1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaDirectory seen;
    EXPECT_EQ(lookupFinds(dir.path(), ca, c.deadline, seen), c.found);
    EXPECT_EQ(seen.deadlinePassed, !c.found);
  }
}

}  // namespace

}  // namespace tallowbright
