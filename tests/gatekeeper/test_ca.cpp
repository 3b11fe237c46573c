#include "tests/gatekeeper/test_ca.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>

namespace gk {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kDay = 24L * 60 * 60;
// Long enough for a simulator whose CA an administrator trusts once.
constexpr long kCaDays = 3650;

// Random serials: a CA kept from an earlier run, or one made anew under the
// same name, must not issue a certificate under a serial a client has seen.
long randomSerial() {
  std::random_device random;
  return static_cast<long>((uint64_t{random()} << 30 ^ random()) | 1);
}

struct Issued {
  KeyPtr key{nullptr, EVP_PKEY_free};
  CertPtr cert{nullptr, X509_free};
};

KeyPtr newKey() {
  return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Issues a certificate for subject `cn`. With issuer null it is self-signed (a CA).
// notBefore/notAfter are offsets in seconds from now.
Result<Issued> issue(const std::string& cn, const Issued* issuer, const char* subjectAltName,
                     long notBefore, long notAfter, long serial) {
  Issued out;
  out.key = newKey();
  out.cert.reset(X509_new());
  if (!out.key || !out.cert) return {{}, "cannot make a key or a certificate"};
  X509* c = out.cert.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(c), notAfter);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Gatekeeper tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  X509_set_pubkey(c, out.key.get());
  X509* issuerCert = issuer ? issuer->cert.get() : c;
  bool ok = addExtension(c, issuerCert, NID_subject_key_identifier, "hash");
  if (issuer) {
    ok = ok && addExtension(c, issuerCert, NID_authority_key_identifier, "keyid:always");
    ok = ok && addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && addExtension(c, issuerCert, NID_key_usage, "critical,digitalSignature");
    ok = ok && addExtension(c, issuerCert, NID_ext_key_usage, "serverAuth");
    ok = ok && addExtension(c, issuerCert, NID_subject_alt_name, subjectAltName);
  } else {
    ok = ok && addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    ok = ok && addExtension(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  if (!ok) return {{}, "cannot add a certificate extension"};
  EVP_PKEY* signer = issuer ? issuer->key.get() : out.key.get();
  if (X509_sign(c, signer, EVP_sha256()) == 0) return {{}, "cannot sign the certificate"};
  return {std::move(out), std::nullopt};
}

Error writePem(const std::string& path, const Issued& item, bool withKey, std::string* keyPath) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "cannot write " + path;
  bool ok = PEM_write_X509(f, item.cert.get()) == 1;
  std::fclose(f);
  if (!ok) return "cannot write " + path;
  if (!withKey) return std::nullopt;
  // Keys are for this user alone: whoever holds the CA's key could forge a
  // server that a client trusting ca.pem believes.
  const int fd = ::open(keyPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  f = fd >= 0 && fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) ::close(fd);
    return "cannot write " + *keyPath;
  }
  ok = PEM_write_PrivateKey(f, item.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) return "cannot write " + *keyPath;
  return std::nullopt;
}

}  // namespace

const CertFiles& TestPki::files(CertKind kind) const {
  switch (kind) {
    case CertKind::UntrustedIssuer:
      return untrustedIssuer;
    case CertKind::Expired:
      return expired;
    case CertKind::OtherHost:
      return otherHost;
    case CertKind::Trusted:
      break;
  }
  return trusted;
}

namespace {

// Writes the CA and its key (unless they are there already), then the other
// CA and the server certificates issued by them, into dir.
Result<TestPki> writeTestPki(const std::string& dir, const Issued& ca, bool caWritten) {
  TestPki pki;
  pki.dir = dir;
  auto otherCa = issue("Untrusted Test CA", nullptr, nullptr, -kDay, 30 * kDay, randomSerial());
  if (otherCa.error) return {{}, otherCa.error};

  const char* localNames = "DNS:localhost,IP:127.0.0.1";
  struct Want {
    CertFiles* files;
    const char* stem;
    const Issued* issuer;
    const char* san;
    long notBefore, notAfter;
  } wants[] = {
      {&pki.trusted, "server", &ca, localNames, -kDay, 30 * kDay},
      {&pki.untrustedIssuer, "untrusted", &otherCa.value, localNames, -kDay, 30 * kDay},
      {&pki.expired, "expired", &ca, localNames, -30 * kDay, -kDay},
      {&pki.otherHost, "otherhost", &ca, "DNS:example.invalid", -kDay, 30 * kDay},
  };

  pki.caFile = dir + "/ca.pem";
  pki.caKeyFile = dir + "/ca-key.pem";
  pki.otherCaFile = dir + "/other-ca.pem";
  if (!caWritten) {
    if (auto e = writePem(pki.caFile, ca, true, &pki.caKeyFile)) return {{}, e};
  }
  if (auto e = writePem(pki.otherCaFile, otherCa.value, false, nullptr)) return {{}, e};
  for (const Want& w : wants) {
    std::string cn = w.files == &pki.otherHost ? "example.invalid" : "localhost";
    auto item = issue(cn, w.issuer, w.san, w.notBefore, w.notAfter, randomSerial());
    if (item.error) return {{}, item.error};
    w.files->cert = dir + "/" + w.stem + ".pem";
    w.files->key = dir + "/" + w.stem + "-key.pem";
    if (auto e = writePem(w.files->cert, item.value, true, &w.files->key)) return {{}, e};
  }
  return {std::move(pki), std::nullopt};
}

Result<Issued> newCa() {
  return issue("Gatekeeper Test CA", nullptr, nullptr, -kDay, kCaDays * kDay, randomSerial());
}

// The CA of an earlier run in dir, if it can sign for at least another day.
Result<Issued> readCa(const std::string& dir) {
  const std::string certPath = dir + "/ca.pem", keyPath = dir + "/ca-key.pem";
  Issued ca;
  if (FILE* f = std::fopen(certPath.c_str(), "r")) {
    ca.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (!ca.cert) return {{}, "no CA certificate in " + certPath};
  if (FILE* f = std::fopen(keyPath.c_str(), "r")) {
    ca.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
  }
  if (!ca.key) return {{}, "no private key in " + keyPath};
  if (X509_check_private_key(ca.cert.get(), ca.key.get()) != 1)
    return {{}, keyPath + " is not the key of " + certPath};
  if (X509_check_ca(ca.cert.get()) < 1) return {{}, certPath + " is not a CA"};
  time_t tomorrow = std::time(nullptr) + kDay;
  if (X509_cmp_current_time(X509_get0_notBefore(ca.cert.get())) >= 0 ||
      X509_cmp_time(X509_get0_notAfter(ca.cert.get()), &tomorrow) <= 0)
    return {{}, certPath + " is not valid until tomorrow"};
  return {std::move(ca), std::nullopt};
}

}  // namespace

Result<TestPki> makeTestPki(const std::string& dir) {
  auto ca = newCa();
  if (ca.error) return {{}, ca.error};
  return writeTestPki(dir, ca.value, false);
}

Result<TestPki> keepOrMakeTestPki(const std::string& dir, std::string* whyNew) {
  auto ca = readCa(dir);
  const bool kept = !ca.error;
  if (!kept) {
    if (whyNew) *whyNew = *ca.error;
    ca = newCa();
    if (ca.error) return {{}, ca.error};
  }
  return writeTestPki(dir, ca.value, kept);
}

TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace gk
