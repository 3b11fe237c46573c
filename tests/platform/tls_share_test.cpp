// The trust store and TLS sessions shared by the connections of one process:
// sessions are resumed only with the server, host name and trust that made
// them, and every trust location is still honoured.
#include "agent/platform/tls_share.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "agent/platform/http_client.h"
#include "tests/gatekeeper/drip_server.h"
#include "tests/gatekeeper/test_ca.h"
#include "tests/scoped_env.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

class TlsShareTest : public TestPkiSuite {
 protected:
  std::unique_ptr<gk::DripServer> serve(const std::string& reply) {
    auto s = std::make_unique<gk::DripServer>(pki_->trusted, std::vector<gk::DripPiece>{{reply}});
    EXPECT_EQ(s->start(), std::nullopt);
    return s;
  }

  CleanHttpEnv env_;
};

std::string url(const char* host, const gk::DripServer& s) {
  return std::string("https://") + host + ":" + std::to_string(s.port()) + "/api/cfg";
}

// The drip servers all take each other's session tickets, so a session
// offered to the wrong server would be resumed there and counted.
TEST_F(TlsShareTest, SessionIsResumedOnlyWithTheServerThatMadeIt) {
  auto a = serve(kOk);
  auto b = serve(kOk);
  auto c = serve(kOk);
  auto r = serve("HTTP/1.1 302 Found\r\nLocation: " + url("localhost", *c) +
                 "\r\nContent-Length: 0\r\n\r\n");
  struct Step {
    const char* name;
    std::string url;
    std::string caFile;
    HttpOutcome outcome;
    int resumedA, resumedB, resumedC, resumedR;  // after the step
  } steps[] = {
      {"first contact", url("localhost", *a), pki_->caFile, HttpOutcome::Replied, 0, 0, 0, 0},
      {"the same server again", url("localhost", *a), pki_->caFile, HttpOutcome::Replied, 1, 0, 0,
       0},
      {"the same server under another name", url("127.0.0.1", *a), pki_->caFile,
       HttpOutcome::Replied, 1, 0, 0, 0},
      {"another port", url("localhost", *b), pki_->caFile, HttpOutcome::Replied, 1, 0, 0, 0},
      {"a redirect to another port", url("localhost", *r), pki_->caFile, HttpOutcome::Replied, 1, 0,
       0, 0},
      {"the redirect's target again", url("localhost", *c), pki_->caFile, HttpOutcome::Replied, 1,
       0, 1, 0},
      // A known server is verified afresh under a trust that does not hold its CA.
      {"the same server, other trust", url("localhost", *a), pki_->otherCaFile,
       HttpOutcome::NoReply, 1, 0, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    HttpOptions o;
    o.caFile = s.caFile;
    HttpResult res = httpPost({s.url, "{}", std::nullopt}, o);
    EXPECT_EQ(res.outcome, s.outcome) << res.error.value_or("");
    EXPECT_EQ(a->resumed(), s.resumedA);
    EXPECT_EQ(b->resumed(), s.resumedB);
    EXPECT_EQ(c->resumed(), s.resumedC);
    EXPECT_EQ(r->resumed(), s.resumedR);
  }
}

// A directory of CAs named by subject hash, as `openssl rehash` leaves it.
std::string hashedName(const std::string& pemFile) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pemFile.c_str(), "r"), std::fclose);
  if (!f) return {};
  std::unique_ptr<X509, void (*)(X509*)> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr),
                                              X509_free);
  if (!cert) return {};
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
  return name;
}

// SSL_CERT_DIR is read as a hashed directory, whatever the share holds already.
TEST_F(TlsShareTest, SslCertDirIsHonoured) {
  struct Case {
    const char* name;
    bool hashed;  // the CA under its hash name, or under a name no lookup finds
    HttpOutcome outcome;
  } cases[] = {
      {"CA under its hash name", true, HttpOutcome::Replied},
      {"CA under another name", false, HttpOutcome::NoReply},
  };
  std::string hash = hashedName(pki_->caFile);
  ASSERT_FALSE(hash.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir certs("tls-share-certdir");
    std::filesystem::copy_file(pki_->caFile, certs.path() + "/" + (c.hashed ? hash : "ca.pem"));
    ScopedEnv dir("SSL_CERT_DIR", certs.path());
    auto server = serve(kOk);
    for (int i = 0; i < 2; ++i) {  // the second time from the share
      HttpResult r = httpPost({url("localhost", *server), "{}", std::nullopt}, {});
      EXPECT_EQ(r.outcome, c.outcome) << r.error.value_or("");
    }
  }
}

// The files of a CA directory are local files too: a FIFO under the hash name a
// chain needs is passed over at once, as if it were missing, and the CA under
// the next suffix still counts.
TEST_F(TlsShareTest, FifoInCaDirectoryIsPassedOverWithoutWaiting) {
  struct Case {
    const char* name;
    bool caAfterTheFifo;
    HttpOutcome outcome;
  } cases[] = {
      {"CA under the next suffix", true, HttpOutcome::Replied},
      {"nothing else", false, HttpOutcome::NoReply},
  };
  std::string hash = hashedName(pki_->caFile);
  ASSERT_FALSE(hash.empty());
  const std::string stem = hash.substr(0, hash.size() - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir certs("tls-share-fifo-dir");
    ASSERT_EQ(mkfifo((certs.path() + "/" + stem + "0").c_str(), 0600), 0);
    if (c.caAfterTheFifo) std::filesystem::copy_file(pki_->caFile, certs.path() + "/" + stem + "1");
    auto server = serve(kOk);
    HttpOptions o;
    o.caDir = certs.path();
    auto started = std::chrono::steady_clock::now();
    HttpResult r = httpPost({url("localhost", *server), "{}", std::nullopt}, o);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(r.outcome, c.outcome) << r.error.value_or("");
  }
}

// A CA file given for the run is trusted alone: the server's CA in
// SSL_CERT_DIR, under its hash name, adds nothing to it.
TEST_F(TlsShareTest, GivenCaFileReplacesTheEnvironmentsAndTheSystemStore) {
  const std::string otherCas = "/etc/ssl/certs/ca-certificates.crt";
  ASSERT_TRUE(std::filesystem::exists(otherCas));
  gk::TempDir certs("tls-share-given");
  std::filesystem::copy_file(pki_->caFile, certs.path() + "/" + hashedName(pki_->caFile));
  ScopedEnv dir("SSL_CERT_DIR", certs.path());
  auto server = serve(kOk);
  HttpOptions given;
  given.caFile = otherCas;
  EXPECT_EQ(httpPost({url("localhost", *server), "{}", std::nullopt}, given).outcome,
            HttpOutcome::NoReply);
  HttpOptions fromEnvironment;
  EXPECT_EQ(httpPost({url("localhost", *server), "{}", std::nullopt}, fromEnvironment).outcome,
            HttpOutcome::Replied);
}

// A CA file that cannot be read fails the operation before anything is sent,
// naming the file, as often as it is asked for.
TEST_F(TlsShareTest, UnreadableCaFileFailsEveryTime) {
  auto server = serve(kOk);
  gk::TempDir empty("tls-share-missing");
  HttpOptions o;
  o.caFile = empty.path() + "/none.pem";
  for (int i = 0; i < 2; ++i) {
    HttpResult r = httpPost({url("localhost", *server), "{}", std::nullopt}, o);
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, "Post \"" + url("localhost", *server) +
                           "\": error setting certificate file: " + o.caFile +
                           ": No such file or directory");
  }
  EXPECT_EQ(server->requests(), 0);
  EXPECT_TRUE(tlsShare(o.caFile, "").error);
}

// Trust files are local files like the others: one that is not a regular file
// (a FIFO, whose open would wait for a writer for ever) or too large fails the
// operation at once, wherever its name comes from, and so does a CA directory
// that is not one.
TEST_F(TlsShareTest, TrustLocationsThatAreNoRegularFilesFailAtOnce) {
  gk::TempDir dir("tls-share-irregular");
  const std::string fifo = dir.path() + "/ca.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = dir.path() + "/empty.pem";
  std::ofstream(empty).flush();
  struct Case {
    const char* name;
    std::string caFile, caDir, envFile, error;
  } cases[] = {
      {"FIFO given", fifo, "", "",
       "error setting certificate file: " + fifo + ": not a regular file but a FIFO"},
      {"FIFO from the environment", "", "", fifo,
       "error setting certificate file: " + fifo + ": not a regular file but a FIFO"},
      {"device", "/dev/zero", "", "",
       "error setting certificate file: /dev/zero: not a regular file but a character device"},
      {"directory as the file", dir.path(), "", "",
       "error setting certificate file: " + dir.path() + ": Is a directory"},
      {"no certificate in it", empty, "", "", "error setting certificate file: " + empty},
      {"FIFO as the directory", "", fifo, "",
       "error setting certificate path: " + fifo + ": Not a directory"},
  };
  auto server = serve(kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> env;
    if (!c.envFile.empty()) env.emplace("SSL_CERT_FILE", c.envFile);
    HttpOptions o;
    o.caFile = c.caFile;
    o.caDir = c.caDir;
    auto started = std::chrono::steady_clock::now();
    HttpResult r = httpPost({url("localhost", *server), "{}", std::nullopt}, o);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(r.outcome, HttpOutcome::NoReply);
    EXPECT_EQ(r.error, "Post \"" + url("localhost", *server) + "\": " + c.error);
  }
  EXPECT_EQ(server->requests(), 0);
}

}  // namespace

}  // namespace tallowbright
