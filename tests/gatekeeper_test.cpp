// The test gatekeeper itself: other tests trust what it serves and records, so
// its certificates, routes, encodings and faults are checked here with libcurl.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/silent_listener.h"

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

std::string query(const char* reqType) {
  return std::string(R"({"Call":{"MsgType":"","RegListFilter":null},"ReqType":")") + reqType +
         R"(","Component":"CFGPROXY","MsgType":"test"})";
}

class GatekeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<gk::Gatekeeper>(gk::demoScenario());
    ASSERT_EQ(server->start(), std::nullopt);
    ASSERT_GT(server->port(), 0);
  }
  Fetched call(const std::string& path, const FetchOptions& o = {}) {
    return post(server->url(path), server->caFile(), o);
  }
  std::unique_ptr<gk::Gatekeeper> server;
};

TEST_F(GatekeeperTest, RoutesConfigQueriesByReqTypeAndRecordsThem) {
  gk::Scenario s = server->scenario();
  struct Case {
    const char* reqType;
    const std::string& expected;
    gk::Route route;
  } cases[] = {{"SystemCounter", s.systemCounter.body, gk::Route::SystemCounter},
               {"ServerStatus", s.serverStatus.body, gk::Route::ServerStatus},
               {"SystemInfo", s.systemInfo.body, gk::Route::SystemInfo}};
  for (const Case& c : cases) {
    FetchOptions o;
    o.body = query(c.reqType);
    o.headers = {"Content-Type: application/json", "Cookie: lum.sid=abc"};
    Fetched f = call("/api/cfg", o);
    ASSERT_EQ(f.code, CURLE_OK) << c.reqType;
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, c.expected) << c.reqType;
  }
  auto reqs = server->requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i].route, cases[i].route);
    EXPECT_EQ(reqs[i].reqType, cases[i].reqType);
    EXPECT_EQ(reqs[i].method, "POST");
    EXPECT_EQ(reqs[i].path, "/api/cfg");
    EXPECT_EQ(reqs[i].body, query(cases[i].reqType));
    EXPECT_EQ(reqs[i].header("cookie"), "lum.sid=abc");
    EXPECT_EQ(reqs[i].header("CONTENT-TYPE"), "application/json");
    EXPECT_FALSE(reqs[i].hasHeader("REMOTE_ADDR"));  // httplib's own bookkeeping stays out
  }
  // Each curl handle opened its own connection.
  EXPECT_NE(reqs[0].remotePort, reqs[1].remotePort);
  EXPECT_NE(reqs[1].remotePort, reqs[2].remotePort);
}

TEST_F(GatekeeperTest, UnknownRoutesGet404) {
  FetchOptions o;
  o.body = query("NoSuchQuery");
  EXPECT_EQ(call("/api/cfg", o).status, 404);
  EXPECT_EQ(call("/elsewhere").status, 404);
  auto reqs = server->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].route, gk::Route::Unknown);
  EXPECT_EQ(reqs[1].path, "/elsewhere");
}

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

TEST_F(GatekeeperTest, StatusReasonHeadersAndCookiesAreSentAsConfigured) {
  server->updateScenario([](gk::Scenario& s) {
    s.login = gk::jsonReply(R"({"success":false})", 401);
    s.login.reason = "Go Away";
    s.login.headers = {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}, {"X-Extra", "yes"}};
    s.logout = gk::jsonReply("<html>hi</html>", 200);
    s.logout.contentType = "text/html";
  });
  Fetched f = call("/login");
  EXPECT_EQ(f.status, 401);
  EXPECT_NE(f.headers.find("HTTP/1.1 401 Go Away\r\n"), std::string::npos) << f.headers;
  EXPECT_NE(f.headers.find("Set-Cookie: a=1; Path=/\r\n"), std::string::npos);
  EXPECT_NE(f.headers.find("Set-Cookie: b=2\r\n"), std::string::npos);
  EXPECT_NE(f.headers.find("X-Extra: yes\r\n"), std::string::npos);
  EXPECT_EQ(f.body, R"({"success":false})");
  // A standard reply on the same server keeps httplib's own phrase.
  server->updateScenario([](gk::Scenario& s) { s.login.reason.clear(); });
  EXPECT_NE(call("/login").headers.find("HTTP/1.1 401 Unauthorized\r\n"), std::string::npos);
  Fetched html = call("/logout");
  EXPECT_NE(html.headers.find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_EQ(html.body, "<html>hi</html>");
}

TEST_F(GatekeeperTest, EmptyBodyStaysEmpty) {
  server->updateScenario([](gk::Scenario& s) { s.login = gk::jsonReply("", 200); });
  FetchOptions o;
  o.headers = {"Accept-Encoding: gzip"};
  Fetched f = call("/login", o);
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, "");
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

TEST_F(GatekeeperTest, ExtraPathsWinOverBuiltInRoutes) {
  server->updateScenario([](gk::Scenario& s) {
    s.paths["/login"] = gk::jsonReply("extra", 202);
    s.paths["/moved"] = gk::jsonReply("moved", 200);
  });
  EXPECT_EQ(call("/login").status, 202);
  EXPECT_EQ(call("/moved").body, "moved");
  EXPECT_EQ(server->requests()[0].route, gk::Route::Extra);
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

TEST_F(GatekeeperTest, DelayedReplyStillArrives) {
  server->updateScenario([](gk::Scenario& s) { s.login.delayMs = 200; });
  Fetched f = call("/login");
  ASSERT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.body, server->scenario().login.body);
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

TEST(GatekeeperCertificates, OnlyTheTrustedCertificateVerifiesForLocalhost) {
  gk::TempDir dir;
  auto pki = gk::makeTestPki(dir.path());
  ASSERT_EQ(pki.error, std::nullopt);
  auto shared = std::make_shared<const gk::TestPki>(pki.value);
  struct Case {
    gk::CertKind kind;
    bool verifies;
  } cases[] = {{gk::CertKind::Trusted, true},
               {gk::CertKind::UntrustedIssuer, false},
               {gk::CertKind::Expired, false},
               {gk::CertKind::OtherHost, false}};
  for (const Case& c : cases) {
    gk::GatekeeperOptions o;
    o.cert = c.kind;
    o.pki = shared;
    gk::Gatekeeper server(gk::demoScenario(), o);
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
  gk::GatekeeperOptions o;
  o.cert = gk::CertKind::OtherHost;
  o.pki = shared;
  gk::Gatekeeper server(gk::demoScenario(), o);
  ASSERT_EQ(server.start(), std::nullopt);
  std::string port = std::to_string(server.port());
  FetchOptions fo;
  fo.resolve = "example.invalid:" + port + ":127.0.0.1";
  EXPECT_EQ(post("https://example.invalid:" + port + "/login", server.caFile(), fo).code, CURLE_OK);
}

TEST(GatekeeperCertificates, UntrustedCertificateVerifiesUnderItsOwnCa) {
  gk::GatekeeperOptions o;
  o.cert = gk::CertKind::UntrustedIssuer;
  gk::Gatekeeper server(gk::demoScenario(), o);
  ASSERT_EQ(server.start(), std::nullopt);
  EXPECT_EQ(post(server.url("/login"), server.pki().otherCaFile).code, CURLE_OK);
}

TEST(GatekeeperPlainHttp, TlsClientFailsItsHandshake) {
  gk::GatekeeperOptions o;
  o.plainHttp = true;
  gk::Gatekeeper server(gk::demoScenario(), o);
  ASSERT_EQ(server.start(), std::nullopt);
  Fetched f = post(server.url("/login"), server.caFile());
  EXPECT_EQ(f.code, CURLE_SSL_CONNECT_ERROR);
}

TEST(SilentListener, AcceptsAndNeverAnswers) {
  gk::TempDir dir;
  auto pki = gk::makeTestPki(dir.path());
  ASSERT_EQ(pki.error, std::nullopt);
  gk::SilentListener listener;
  ASSERT_EQ(listener.start(), std::nullopt);
  FetchOptions o;
  o.timeoutSeconds = 1;
  Fetched f =
      post("https://localhost:" + std::to_string(listener.port()) + "/login", pki.value.caFile, o);
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(listener.accepted(), 1);
  listener.stop();
}

TEST(Gzip, RoundTripsAndRejectsGarbage) {
  std::string data = gk::demoSystemCounterBody();
  auto back = gk::gzipDecompress(gk::gzipCompress(data));
  ASSERT_EQ(back.error, std::nullopt);
  EXPECT_EQ(back.value, data);
  EXPECT_NE(gk::gzipDecompress("not gzip").error, std::nullopt);
  EXPECT_NE(gk::gzipDecompress(gk::gzipCompress(data).substr(0, 40)).error, std::nullopt);
}

TEST(Scenarios, LargeScenarioHasTheRequestedShape) {
  gk::LargeSize size{12, 7, 3};
  std::string counter = gk::largeSystemCounterBody(size);
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(counter, "\"Name\":\"CONV0"), 7u);
  EXPECT_EQ(count(counter, "\"Name\":\"INOUT0"), 7u);
  EXPECT_EQ(count(counter, "\"Name\":\"SENDREC0"), 3u * (1 + 14));  // itself and 7 in/out pairs
  std::string status = gk::largeServerStatusBody(size);
  EXPECT_EQ(count(status, "\"CfgCompType\""), 12u);
}

TEST(Scenarios, UtcDatePlusDaysIsEightDigits) {
  std::string d = gk::utcDatePlusDays(45);
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_LT(gk::utcDatePlusDays(0), d);
}

}  // namespace
