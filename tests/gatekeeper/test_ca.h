#pragma once
// Throwaway certificates for the test gatekeeper, made with the OpenSSL C API:
// a trusted CA plus server certificates that verify, and ones that must not.
#include <string>

#include "agent/platform/error.h"

namespace gk {

using tallowbright::Error;
using tallowbright::Result;

// The certificate a test server presents.
enum class CertKind {
  Trusted,          // for DNS:localhost and IP:127.0.0.1, issued by the trusted CA
  UntrustedIssuer,  // same names, issued by another CA that nobody trusts
  Expired,          // same names, issued by the trusted CA, validity ended yesterday
  OtherHost,        // only DNS:example.invalid, issued by the trusted CA
};

struct CertFiles {
  std::string cert;  // PEM certificate
  std::string key;   // PEM private key (unencrypted)
};

struct TestPki {
  std::string dir;          // the directory holding every file below
  std::string caFile;       // the trusted CA certificate: the value for SSL_CERT_FILE
  std::string caKeyFile;    // its private key
  std::string otherCaFile;  // the untrusted CA certificate (not in caFile)
  CertFiles trusted;
  CertFiles untrustedIssuer;
  CertFiles expired;
  CertFiles otherHost;

  const CertFiles& files(CertKind kind) const;
};

// Makes the two CAs and the four server certificates (EC P-256 keys) in dir,
// which must exist.
Result<TestPki> makeTestPki(const std::string& dir);

// The same, but the trusted CA is the one already in dir (ca.pem and
// ca-key.pem) when it is whole and valid for another day: a client that trusts
// it keeps trusting the new server certificates. Otherwise a new CA is made,
// and whyNew (if given) tells what was wrong with the old one.
Result<TestPki> keepOrMakeTestPki(const std::string& dir, std::string* whyNew = nullptr);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on
// destruction. path() is empty when the directory could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "gatekeeper");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace gk
