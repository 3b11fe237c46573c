// The test gatekeeper's fault injectors, checked with libcurl: a server that
// silently stopped injecting a fault would let the fault tests pass for nothing.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/silent_listener.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;  // as sent by the server: never decoded by curl here
};

struct FetchOptions {
  std::string body = "{}";
  std::vector<std::string> headers;
  bool followRedirects = false;
  std::string resolve;  // "host:port:127.0.0.1"
  long timeoutSeconds = 20;
};

size_t append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Fetched post(const std::string& url, const std::string& caFile, const FetchOptions& o = {}) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_slist* hdrs = nullptr;
  for (const auto& h : o.headers) hdrs = curl_slist_append(hdrs, h.c_str());
  curl_slist* resolve = o.resolve.empty() ? nullptr : curl_slist_append(nullptr, o.resolve.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(o.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, o.timeoutSeconds);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &f.headers);
  f.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  curl_slist_free_all(hdrs);
  curl_slist_free_all(resolve);
  return f;
}

class GatekeeperTest : public TestPkiSuite {
 protected:
  void SetUp() override {
    gk::GatekeeperOptions o;
    o.pki = pki_;
    server = std::make_unique<gk::Gatekeeper>(gk::demoScenario(), o);
    ASSERT_EQ(server->start(), std::nullopt);
    ASSERT_GT(server->port(), 0);
  }
  Fetched call(const std::string& path, const FetchOptions& o = {}) {
    return post(server->url(path), server->caFile(), o);
  }
  std::unique_ptr<gk::Gatekeeper> server;
};

TEST_F(GatekeeperTest, GzipIsSentOnlyWhenTheReplyAsksForIt) {
  const std::string body = R"({"success":true,"padding":")" + std::string(4000, 'x') + "\"}";
  server->updateScenario([&](gk::Scenario& s) {
    s.login = gk::jsonReply(body);
    s.login.gzip = true;
    s.logout = gk::jsonReply(body);  // plain, although the client accepts gzip
  });
  FetchOptions o;
  o.headers = {"Accept-Encoding: gzip"};
  Fetched zipped = call("/login", o);
  ASSERT_EQ(zipped.code, CURLE_OK);
  EXPECT_NE(zipped.headers.find("Content-Encoding: gzip"), std::string::npos);
  EXPECT_LT(zipped.body.size(), body.size());
  auto unzipped = gk::gzipDecompress(zipped.body);
  ASSERT_EQ(unzipped.error, std::nullopt);
  EXPECT_EQ(unzipped.value, body);

  Fetched plain = call("/logout", o);
  ASSERT_EQ(plain.code, CURLE_OK);
  EXPECT_EQ(plain.headers.find("Content-Encoding"), std::string::npos);
  EXPECT_EQ(plain.body, body);
}

TEST_F(GatekeeperTest, RedirectChainKeepsMethodAndBody) {
  server->updateScenario([](gk::Scenario& s) {
    s.login = gk::redirectTo(307, "/r/3");
    s.chainEnd = gk::jsonReply(gk::loginBody("T"));
  });
  FetchOptions o;
  o.body = R"({"password":"p","username":"u"})";
  o.followRedirects = true;
  Fetched f = call("/login", o);
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, gk::loginBody("T"));
  auto reqs = server->requests();
  std::vector<std::string> paths;
  for (const auto& r : reqs) {
    paths.push_back(r.path);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, o.body);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/login", "/r/3", "/r/2", "/r/1", "/r/0"}));
  EXPECT_EQ(reqs[1].route, gk::Route::Chain);
}

TEST_F(GatekeeperTest, CloseBeforeHeadersGivesNoReplyButIsRecorded) {
  server->updateScenario([](gk::Scenario& s) { s.login.fault = gk::Fault::CloseBeforeHeaders; });
  Fetched f = call("/login");
  EXPECT_NE(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.headers, "");
  EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(GatekeeperTest, ResetMidReplyCutsTheBody) {
  server->updateScenario([](gk::Scenario& s) { s.login.fault = gk::Fault::ResetMidReply; });
  Fetched f = call("/login");
  EXPECT_NE(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);  // the headers got through
  EXPECT_LT(f.body.size(), server->scenario().login.body.size());
}

TEST_F(GatekeeperTest, DelayedReplyArrivesNoEarlierThanItsDelay) {
  server->updateScenario([](gk::Scenario& s) { s.login.delayMs = 200; });
  const auto start = std::chrono::steady_clock::now();
  Fetched f = call("/login");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, server->scenario().login.body);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
}

TEST_F(GatekeeperTest, StopReleasesAHangingRequest) {
  server->updateScenario([](gk::Scenario& s) { s.login.hang = true; });
  Fetched f;
  std::thread client([&] { f = call("/login"); });
  ASSERT_TRUE(server->waitForRequests(1, std::chrono::seconds(10)));
  server->stop();
  client.join();
  // Ended by the server going away, not by the client's own 20 s limit.
  EXPECT_NE(f.code, CURLE_OK);
  EXPECT_NE(f.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(f.status, 0);
}

// The connection faults: certificates, plain HTTP and a listener that never answers.
class GatekeeperConnectionTest : public TestPkiSuite {
 protected:
  static gk::GatekeeperOptions options(gk::CertKind kind, bool plainHttp = false) {
    gk::GatekeeperOptions o;
    o.cert = kind;
    o.plainHttp = plainHttp;
    o.pki = pki_;
    return o;
  }
};

TEST_F(GatekeeperConnectionTest, OnlyTheTrustedCertificateVerifiesForLocalhost) {
  struct Case {
    gk::CertKind kind;
    bool verifies;
  } cases[] = {{gk::CertKind::Trusted, true},
               {gk::CertKind::UntrustedIssuer, false},
               {gk::CertKind::Expired, false},
               {gk::CertKind::OtherHost, false}};
  for (const Case& c : cases) {
    gk::Gatekeeper server(gk::demoScenario(), options(c.kind));
    ASSERT_EQ(server.start(), std::nullopt);
    for (const std::string host : {"localhost", "127.0.0.1"}) {
      std::string url = "https://" + host + ":" + std::to_string(server.port()) + "/login";
      Fetched f = post(url, server.caFile());
      if (c.verifies) {
        EXPECT_EQ(f.code, CURLE_OK) << host;
      } else {
        EXPECT_EQ(f.code, CURLE_PEER_FAILED_VERIFICATION)
            << host << " " << static_cast<int>(c.kind);
      }
    }
  }
  // The other-host certificate is sound for its own name.
  gk::Gatekeeper server(gk::demoScenario(), options(gk::CertKind::OtherHost));
  ASSERT_EQ(server.start(), std::nullopt);
  std::string port = std::to_string(server.port());
  FetchOptions fo;
  fo.resolve = "example.invalid:" + port + ":127.0.0.1";
  EXPECT_EQ(post("https://example.invalid:" + port + "/login", server.caFile(), fo).code, CURLE_OK);
}

TEST_F(GatekeeperConnectionTest, UntrustedCertificateVerifiesUnderItsOwnCa) {
  gk::Gatekeeper server(gk::demoScenario(), options(gk::CertKind::UntrustedIssuer));
  ASSERT_EQ(server.start(), std::nullopt);
  EXPECT_EQ(post(server.url("/login"), server.pki().otherCaFile).code, CURLE_OK);
}

TEST_F(GatekeeperConnectionTest, PlainHttpFailsTheTlsHandshake) {
  gk::Gatekeeper server(gk::demoScenario(), options(gk::CertKind::Trusted, true));
  ASSERT_EQ(server.start(), std::nullopt);
  Fetched f = post(server.url("/login"), server.caFile());
  EXPECT_EQ(f.code, CURLE_SSL_CONNECT_ERROR);
}

TEST_F(GatekeeperConnectionTest, SilentListenerAcceptsAndNeverAnswers) {
  gk::SilentListener listener;
  ASSERT_EQ(listener.start(), std::nullopt);
  FetchOptions o;
  o.timeoutSeconds = 1;
  Fetched f =
      post("https://localhost:" + std::to_string(listener.port()) + "/login", pki_->caFile, o);
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(listener.accepted(), 1);
  listener.stop();
}

}  // namespace

}  // namespace tallowbright
