// The fault matrix: every step of a run (login, the three queries, logout)
// against each way a server we do not control can fail it, through the real
// binary with its real bounds. A failed step must end the run with that step's
// exit status, print the status section alone with the cause also on standard
// error, leave one error line last in the log, send no logout, and end within
// its bounds. The rows of
// the table below are the reliability table of the documentation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "agent/platform/log.h"
#include "agent/settings/gatekeeper_config.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/address_space.h"
#include "tests/e2e/agent_env.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/run_status_output.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/refusing_relay.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/test_pki_suite.h"

namespace tallowbright {

namespace {

using gk::Route;
using std::chrono::seconds;

const std::string kAgent = AGENT_BINARY;
const std::string kHeader = "<<<tallowbright_suite_v2:sep(124)>>>\n";
const std::string kLastLine = "COMPONENT|CONV01|(Ready)|0\n";  // the demo section's last line
const std::string kNoReplyLogin = "unexpected end of JSON input";
constexpr size_t kBodyCeiling = 67108864;  // the client's ceiling, after decompression
constexpr int kMaxDepth = 10000;           // the JSON reader's nesting bound
const std::string kHugeNumber = "9" + std::string(999, '7');  // 1000 digits

enum class Step { Login, SystemCounter, ServerStatus, SystemInfo, Logout };

enum class Fault {
  Refused,              // nothing listens (login) / the server is gone before the step
  ClosedBeforeHeaders,  // the request is read, the connection shut without a reply
  ResetMidReply,        // headers and half the body, then a TCP reset
  Stall,                // the request is read and never answered
  UntrustedCert,
  ExpiredCert,
  OtherHostCert,
  PlainHttp,           // a plain HTTP server on the port
  RedirectToItself,    // 307 to the same path, for ever
  RedirectChain,       // 308 down the /r/N chain, longer than ten requests
  GzipBomb,            // about 70 KB on the wire that inflate past the ceiling
  BodyOverCeiling,     // one byte more than the ceiling, uncompressed
  BodyAtCeiling,       // exactly the ceiling
  TooDeep,             // a member nested one level deeper than the reader allows
  DepthAtLimit,        // a member nested exactly as deep as the reader allows
  InvalidUtf8Name,     // bytes that are not UTF-8 in a component name
  NulInString,         // a raw NUL byte inside a JSON string
  HugeNumberDeclared,  // a 1000-digit number in a member read as an integer
  HugeNumberUnknown,   // a 1000-digit number in a member the agent does not know
  // 307/308 to a second listener the client trusts, which must receive nothing.
  RedirectOtherPort,       // https://localhost:<other port>
  RedirectOtherHost,       // https://127.0.0.1:<other port>
  RedirectSchemeRelative,  // //127.0.0.1:<other port>
  RedirectUserInfo,        // https://localhost:<port>@127.0.0.1:<other port>
  // Replies that arrive whole but fail the step.
  Unauthorized,     // 401 with a JSON error message
  HtmlPage,         // 200 with an HTML sign-in page, as a portal in between sends
  NullBody,         // 200 with the JSON text null
  NullInList,       // null in a list the agent reads (the counters' Conv)
  StatusOwnReason,  // 500 with a reason phrase of the server's own
  NegativePort,     // the agent is given the port with a minus sign
};

const char* stepName(Step s) {
  switch (s) {
    case Step::Login:
      return "login";
    case Step::SystemCounter:
      return "SystemCounter";
    case Step::ServerStatus:
      return "ServerStatus";
    case Step::SystemInfo:
      return "SystemInfo";
    case Step::Logout:
      return "logout";
  }
  return "?";
}

// The step as the status section names it; a failed logout never shows.
const RunStep& runStepOf(Step s) {
  switch (s) {
    case Step::SystemCounter:
      return kSystemCounterStep;
    case Step::ServerStatus:
      return kServerStatusStep;
    case Step::SystemInfo:
      return kSystemInfoStep;
    case Step::Login:
    case Step::Logout:
      break;
  }
  return kLoginStep;
}

const char* faultName(Fault f) {
  switch (f) {
    case Fault::Refused:
      return "connection refused";
    case Fault::ClosedBeforeHeaders:
      return "closed before the headers";
    case Fault::ResetMidReply:
      return "reset mid-reply";
    case Fault::Stall:
      return "stall";
    case Fault::UntrustedCert:
      return "untrusted certificate";
    case Fault::ExpiredCert:
      return "expired certificate";
    case Fault::OtherHostCert:
      return "certificate for another host";
    case Fault::PlainHttp:
      return "plain HTTP port";
    case Fault::RedirectToItself:
      return "307 to itself";
    case Fault::RedirectChain:
      return "/r/N redirect chain";
    case Fault::GzipBomb:
      return "gzip bomb";
    case Fault::BodyOverCeiling:
      return "body of the ceiling plus one byte";
    case Fault::BodyAtCeiling:
      return "body of exactly the ceiling";
    case Fault::TooDeep:
      return "nesting 10001 deep";
    case Fault::DepthAtLimit:
      return "nesting 10000 deep";
    case Fault::InvalidUtf8Name:
      return "invalid UTF-8 in a name";
    case Fault::NulInString:
      return "raw NUL in a string";
    case Fault::HugeNumberDeclared:
      return "1000-digit number, declared integer";
    case Fault::HugeNumberUnknown:
      return "1000-digit number, unknown member";
    case Fault::RedirectOtherPort:
      return "307 to another port";
    case Fault::RedirectOtherHost:
      return "308 to another host";
    case Fault::RedirectSchemeRelative:
      return "307 to a scheme-relative URL";
    case Fault::RedirectUserInfo:
      return "307 to a URL with user info";
    case Fault::Unauthorized:
      return "401 with a JSON message";
    case Fault::HtmlPage:
      return "200 with an HTML page";
    case Fault::NullBody:
      return "200 with null";
    case Fault::NullInList:
      return "null in a list";
    case Fault::StatusOwnReason:
      return "500 with a reason of its own";
    case Fault::NegativePort:
      return "negative port";
  }
  return "?";
}

struct MatrixCase {
  Step step;
  Fault fault;
  int exitStatus;
  std::string lastLine;  // a part of the log's last line
  // A part of one of the last three log lines: the client's error, which the
  // login logs before its status line and the decoder's error. "" for none.
  std::string cause = "";
  // A line the section must hold (the run succeeded); "" when nothing may be printed.
  std::string printed = "";
  // The whole last lines of the log, where they are known; "*" stands for any
  // non-empty line (texts whose wording comes from a library).
  std::vector<std::string> tail = {};
  // The start of a line that must not be in the log ("" for none).
  std::string absent = "";
};

const std::vector<MatrixCase>& matrix() {
  static const std::vector<MatrixCase> cases = {
      // Login: exit 2. Without an HTTP reply the login logs the client's error
      // and "Login StatusCode:  0", and fails with the decoder's error on the
      // empty body.
      {Step::Login, Fault::Refused, 2, kNoReplyLogin, "Couldn't connect to server"},
      {Step::Login, Fault::ClosedBeforeHeaders, 2, kNoReplyLogin, "Empty reply from server"},
      {Step::Login, Fault::ResetMidReply, 2, kNoReplyLogin, "transfer closed with"},
      {Step::Login, Fault::UntrustedCert, 2, kNoReplyLogin,
       "unable to get local issuer certificate"},
      {Step::Login, Fault::ExpiredCert, 2, kNoReplyLogin, "certificate has expired"},
      {Step::Login, Fault::OtherHostCert, 2, kNoReplyLogin,
       "subject name matches target host name"},
      {Step::Login, Fault::PlainHttp, 2, kNoReplyLogin, "wrong version number"},
      {Step::Login, Fault::RedirectToItself, 2, kNoReplyLogin, "stopped after 10 redirects"},
      // A reply that arrives whole is logged with its status; a refused login
      // says so, anything that is no login reply fails as undecodable.
      {Step::Login,
       Fault::Unauthorized,
       2,
       "auth failed",
       "",
       "",
       {"Login StatusCode:  401", "auth failed"}},
      {Step::Login,
       Fault::NullBody,
       2,
       "auth failed",
       "",
       "",
       {"Login StatusCode:  200", "auth failed"}},
      {Step::Login, Fault::HtmlPage, 2, "", "", "", {"Login StatusCode:  200", "*"}, "auth failed"},
      // The address cannot be made: nothing is sent, the login and the run
      // both log the error.
      {Step::Login,
       Fault::NegativePort,
       2,
       "invalid port",
       "",
       "",
       {"Logging in with username \"admin\":", "*", "*"},
       "Login StatusCode"},

      // System counters: exit 3; the client's or the decoder's error is the last line.
      {Step::SystemCounter, Fault::Refused, 3, "Couldn't connect to server"},
      {Step::SystemCounter, Fault::ClosedBeforeHeaders, 3, "Empty reply from server"},
      {Step::SystemCounter, Fault::ResetMidReply, 3, "transfer closed with"},
      {Step::SystemCounter, Fault::RedirectToItself, 3, "stopped after 10 redirects"},
      {Step::SystemCounter, Fault::GzipBomb, 3, "reply body exceeds 67108864 bytes"},
      {Step::SystemCounter, Fault::HugeNumberUnknown, 0, "", "", kLastLine},
      {Step::SystemCounter,
       Fault::NullInList,
       3,
       "union does not contain null",
       "",
       "",
       {"SystemCounter StatusCode:  200", "Undecodable list value: null",
        "union does not contain null"}},

      // Server status: exit 4.
      {Step::ServerStatus, Fault::Refused, 4, "Couldn't connect to server"},
      {Step::ServerStatus, Fault::ClosedBeforeHeaders, 4, "Empty reply from server"},
      {Step::ServerStatus, Fault::ResetMidReply, 4, "transfer closed with"},
      {Step::ServerStatus, Fault::RedirectChain, 4, "/r/12\": stopped after 10 redirects"},
      {Step::ServerStatus, Fault::BodyOverCeiling, 4, "reply body exceeds 67108864 bytes"},
      {Step::ServerStatus, Fault::BodyAtCeiling, 0, "", "", kLastLine},
      {Step::ServerStatus, Fault::NulInString, 4, "invalid character '\\x00' in string literal"},
      {Step::ServerStatus, Fault::InvalidUtf8Name, 0, "", "",
       "COMPONENT|CT\xEF\xBF\xBD(\xEF\xBF\xBDRL|(Ready)|0\n"},

      // System information: exit 5.
      {Step::SystemInfo, Fault::Refused, 5, "Couldn't connect to server"},
      {Step::SystemInfo, Fault::ClosedBeforeHeaders, 5, "Empty reply from server"},
      {Step::SystemInfo, Fault::ResetMidReply, 5, "transfer closed with"},
      {Step::SystemInfo, Fault::RedirectToItself, 5, "stopped after 10 redirects"},
      {Step::SystemInfo, Fault::TooDeep, 5, "exceeded max depth of 10000"},
      {Step::SystemInfo, Fault::DepthAtLimit, 0, "", "", kLastLine},
      {Step::SystemInfo, Fault::HugeNumberDeclared, 5,
       "cannot read the number " + kHugeNumber.substr(0, 40) + "... into Data.UpTime (integer)"},
      {Step::SystemInfo,
       Fault::StatusOwnReason,
       5,
       "",
       "",
       "",
       {"SystemInfo StatusCode:  500", "SystemInfo query failed: 500 Licence Store Offline"}},
      {Step::SystemInfo, Fault::Stall, 5, "no data received for 30000 ms"},

      // Logout: the section is out and the status stays 0. A logout without an
      // HTTP reply logs nothing after its first line.
      {Step::Logout, Fault::Refused, 0, "Logging out with sessiontoken ", "", kLastLine},
      {Step::Logout, Fault::ClosedBeforeHeaders, 0, "Logging out with sessiontoken ", "",
       kLastLine},
      {Step::Logout, Fault::ResetMidReply, 0, "Logging out with sessiontoken ", "", kLastLine},
      {Step::Logout, Fault::RedirectToItself, 0, "Logging out with sessiontoken ", "", kLastLine},
      {Step::Login, Fault::RedirectOtherPort, 2, kNoReplyLogin,
       "refused redirect to another origin"},
      {Step::Login, Fault::RedirectOtherHost, 2, kNoReplyLogin,
       "refused redirect to another origin"},
      {Step::Login, Fault::RedirectSchemeRelative, 2, kNoReplyLogin,
       "refused redirect to another origin"},
      {Step::Login, Fault::RedirectUserInfo, 2, kNoReplyLogin,
       "refused redirect to another origin"},
      {Step::ServerStatus, Fault::RedirectOtherHost, 4, "refused redirect to another origin"},
      {Step::Logout, Fault::RedirectOtherPort, 0, "Logging out with sessiontoken ", "", kLastLine},
  };
  return cases;
}

gk::Reply& replyOf(gk::Scenario& s, Step step) {
  switch (step) {
    case Step::Login:
      return s.login;
    case Step::SystemCounter:
      return s.systemCounter;
    case Step::ServerStatus:
      return s.serverStatus;
    case Step::SystemInfo:
      return s.systemInfo;
    case Step::Logout:
      break;
  }
  return s.logout;
}

Route routeOf(Step step) {
  switch (step) {
    case Step::Login:
      return Route::Login;
    case Step::SystemCounter:
      return Route::SystemCounter;
    case Step::ServerStatus:
      return Route::ServerStatus;
    case Step::SystemInfo:
      return Route::SystemInfo;
    case Step::Logout:
      break;
  }
  return Route::Logout;
}

std::string pathOf(Step step) {
  return step == Step::Login ? "/login" : step == Step::Logout ? "/logout" : "/api/cfg";
}

// A body as the server sent it, with `member` (raw JSON, no comma) added first.
std::string withLeadingMember(const std::string& body, const std::string& member) {
  return "{" + member + "," + body.substr(1);
}

// A body with the value of its first member `member` replaced by `value` (raw JSON).
std::string withMember(std::string body, const std::string& member, const std::string& value) {
  std::string key = "\"" + member + "\":";
  size_t at = body.find(key);
  if (at == std::string::npos) return body;
  size_t start = at + key.size();
  size_t depth = 0, end = start;
  for (; end < body.size(); ++end) {
    char ch = body[end];
    if (ch == '{' || ch == '[') ++depth;
    if (ch == '}' || ch == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (ch == ',' && depth == 0) break;
  }
  return body.replace(start, end - start, value);
}

// Pads a JSON body with trailing blanks (still one valid JSON text) to `size` bytes.
std::string paddedTo(std::string body, size_t size) {
  body.resize(size, ' ');
  return body;
}

bool redirectsElsewhere(Fault f) {
  return f == Fault::RedirectOtherPort || f == Fault::RedirectOtherHost ||
         f == Fault::RedirectSchemeRelative || f == Fault::RedirectUserInfo;
}

// Turns the step's reply in `s` into the fault. Faults of the connection
// itself (refusal, certificates, plain HTTP) are set up by the fixture.
// `port` is the server's own, `otherPort` the second listener's.
void applyFault(gk::Scenario& s, const MatrixCase& c, int port, int otherPort) {
  gk::Reply& r = replyOf(s, c.step);
  const std::string path = pathOf(c.step);
  const std::string other = "127.0.0.1:" + std::to_string(otherPort) + path;
  switch (c.fault) {
    case Fault::RedirectOtherPort:
      r = gk::redirectTo(307, "https://localhost:" + std::to_string(otherPort) + path);
      break;
    case Fault::RedirectOtherHost:
      r = gk::redirectTo(308, "https://" + other);
      break;
    case Fault::RedirectSchemeRelative:
      r = gk::redirectTo(307, "//" + other);
      break;
    case Fault::RedirectUserInfo:
      r = gk::redirectTo(307, "https://localhost:" + std::to_string(port) + "@" + other);
      break;
    case Fault::ClosedBeforeHeaders:
      r.fault = gk::Fault::CloseBeforeHeaders;
      break;
    case Fault::ResetMidReply:
      // Long enough that the reset cuts the body well before its end.
      r.body = paddedTo(r.body, 64 * 1024);
      r.fault = gk::Fault::ResetMidReply;
      break;
    case Fault::Stall:
      r.hang = true;
      break;
    case Fault::RedirectToItself:
      r = gk::redirectTo(307, pathOf(c.step));
      break;
    case Fault::RedirectChain:
      s.chainStatus = 308;
      s.chainEnd = r;  // never reached: the chain is longer than the request allowance
      r = gk::redirectTo(308, "/r/20");
      break;
    case Fault::GzipBomb: {
      // The inflated body is the real reply followed by blanks: were there no
      // ceiling, it would decode and the run would succeed.
      std::string inflated = paddedTo(r.body, 70u << 20);
      r.body = gk::gzipCompress(inflated);
      r.headers.push_back({"Content-Encoding", "gzip"});
      break;
    }
    case Fault::BodyOverCeiling:
      r.body = paddedTo(r.body, kBodyCeiling + 1);
      break;
    case Fault::BodyAtCeiling:
      r.body = paddedTo(r.body, kBodyCeiling);
      break;
    case Fault::TooDeep:
    case Fault::DepthAtLimit: {
      // The reply object is one level; the member adds the rest.
      int levels = kMaxDepth - 1 + (c.fault == Fault::TooDeep ? 1 : 0);
      r.body = withLeadingMember(
          r.body, "\"Nested\":" + std::string(levels, '[') + std::string(levels, ']'));
      break;
    }
    case Fault::InvalidUtf8Name: {
      std::string from = "\"Name\":\"CTRL\"";
      r.body.replace(r.body.find(from), from.size(), "\"Name\":\"CT\xC3(\xFFRL\"");
      break;
    }
    case Fault::NulInString: {
      std::string from = "\"Name\":\"CTRL\"";
      r.body.replace(r.body.find(from), from.size(), std::string("\"Name\":\"CT\0RL\"", 14));
      break;
    }
    case Fault::HugeNumberDeclared: {
      std::string from = "\"UpTime\":864000";
      r.body.replace(r.body.find(from), from.size(), "\"UpTime\":" + kHugeNumber);
      break;
    }
    case Fault::HugeNumberUnknown:
      r.body = withLeadingMember(r.body, "\"FutureCounter\":" + kHugeNumber);
      break;
    case Fault::Unauthorized:
      r = gk::jsonReply(R"({"success":false,"message":"invalid credentials"})", 401);
      break;
    case Fault::HtmlPage:
      r = gk::jsonReply("<html><body>Sign in</body></html>");
      r.contentType = "text/html";
      break;
    case Fault::NullBody:
      r = gk::jsonReply("null");
      break;
    case Fault::NullInList:
      r.body = withMember(r.body, "Conv", "null");
      break;
    case Fault::StatusOwnReason:
      r = gk::jsonReply("{}", 500);
      r.reason = "Licence Store Offline";
      break;
    case Fault::NegativePort:
    case Fault::Refused:
    case Fault::UntrustedCert:
    case Fault::ExpiredCert:
    case Fault::OtherHostCert:
    case Fault::PlainHttp:
      break;
  }
}

// The requests the server must have seen: every step before the faulty one
// once, the faulty one as often as the fault makes the agent ask, and after a
// successful step the rest of the run. Never a logout after a failed step.
std::vector<Route> expectedRoutes(const MatrixCase& c) {
  const Step order[] = {Step::Login, Step::SystemCounter, Step::ServerStatus, Step::SystemInfo,
                        Step::Logout};
  std::vector<Route> out;
  bool after = false;
  for (Step s : order) {
    if (s != c.step) {
      if (!after || c.exitStatus == 0) out.push_back(routeOf(s));
      continue;
    }
    after = true;
    switch (c.fault) {
      case Fault::Refused:
      case Fault::UntrustedCert:
      case Fault::ExpiredCert:
      case Fault::OtherHostCert:
      case Fault::PlainHttp:
      case Fault::NegativePort:
        break;  // no request reaches the server
      case Fault::RedirectToItself:
        out.insert(out.end(), 10, routeOf(s));
        break;
      case Fault::RedirectChain:
        out.push_back(routeOf(s));
        out.insert(out.end(), 9, Route::Chain);
        break;
      default:
        out.push_back(routeOf(s));
    }
  }
  return out;
}

class FaultMatrixTest : public TestPkiSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_);
    config_.remove();
  }

  // Sets up the server for the case and returns the port the agent is sent to.
  int arrange(const MatrixCase& c) {
    relay_.reset();
    server_.reset();
    other_.reset();
    gk::GatekeeperOptions o;
    o.pki = pki_;
    if (redirectsElsewhere(c.fault)) {
      // A trusted gatekeeper of its own: were the redirect followed, it would
      // take the request and answer it.
      other_ = std::make_unique<gk::Gatekeeper>(gk::demoScenario(), o);
      EXPECT_EQ(other_->start(), std::nullopt);
    }
    if (c.fault == Fault::UntrustedCert) o.cert = gk::CertKind::UntrustedIssuer;
    if (c.fault == Fault::ExpiredCert) o.cert = gk::CertKind::Expired;
    if (c.fault == Fault::OtherHostCert) o.cert = gk::CertKind::OtherHost;
    o.plainHttp = c.fault == Fault::PlainHttp;
    server_ = std::make_unique<gk::Gatekeeper>(gk::Scenario{}, o);
    EXPECT_EQ(server_->start(), std::nullopt);
    // The scenario follows the start: some faults name the server's own port.
    gk::Scenario s = gk::demoScenario();
    applyFault(s, c, server_->port(), other_ ? other_->port() : 0);
    server_->setScenario(std::move(s));
    if (c.fault == Fault::NegativePort) return -server_->port();
    if (c.fault != Fault::Refused) return server_->port();
    // The relay passes the connections of the steps before this one, then
    // the server is gone: the step's own connection is refused.
    relay_ = std::make_unique<gk::RefusingRelay>(server_->port(), static_cast<int>(c.step));
    EXPECT_EQ(relay_->start(), std::nullopt);
    return relay_->port();
  }

  void check(const MatrixCase& c, seconds ceiling) {
    SCOPED_TRACE(std::string(stepName(c.step)) + ", " + faultName(c.fault));
    ASSERT_TRUE(logFile_.write(""));
    int port = arrange(c);
    ASSERT_NE(port, 0);
    gk::ProcessOptions env = agentEnvironment(pki_->caFile, confDir_.path());
    env.timeout = ceiling + seconds(30);
    gk::ProcessResult r = gk::runProcess(
        kAgent, {"-l", "-url", "localhost", "-port", std::to_string(port), "-p", "pw-matrix"}, env);
    server_->stop();  // releases a stalled request; the record stays
    ASSERT_TRUE(r.started) << r.err;

    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_LT(r.elapsed, ceiling) << "the run outlasted its bounds";
    if (c.printed.empty()) {
      // A login without a reply names the client's error, not the empty body's.
      expectRunStatus(r, runStepOf(c.step), c.cause.empty() ? c.lastLine : c.cause);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(kHeader, 0), 0u) << r.out.substr(0, 200);
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }

    std::vector<Route> routes;
    for (const auto& q : server_->requests()) routes.push_back(q.route);
    EXPECT_EQ(routes, expectedRoutes(c));
    if (other_) {
      other_->stop();
      EXPECT_EQ(other_->requestCount(), 0u) << "the redirect to another origin was followed";
    }

    auto log = splitLines(logFile_.read());
    ASSERT_GE(log.size(), 3u) << logFile_.read();
    const std::string& last = log.back();
    if (!c.lastLine.empty()) {
      EXPECT_NE(last.find(c.lastLine), std::string::npos) << "last log line: " << last;
    }
    if (!c.cause.empty()) {
      bool found = false;
      for (size_t i = log.size() - 3; i < log.size(); ++i)
        found = found || log[i].find(c.cause) != std::string::npos;
      EXPECT_TRUE(found) << "no \"" << c.cause << "\" in the last lines:\n"
                         << log[log.size() - 3] << "\n"
                         << log[log.size() - 2] << "\n"
                         << last;
    }
    // A login without an HTTP reply logs the status 0 before the decoder's error.
    if (c.step == Step::Login && c.lastLine == kNoReplyLogin) {
      EXPECT_EQ(log[log.size() - 2], "Login StatusCode:  0");
    }
    ASSERT_GE(log.size(), c.tail.size());
    for (size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& got = log[log.size() - c.tail.size() + i];
      if (c.tail[i] == "*") {
        EXPECT_NE(got, "") << "log line " << i << " of the tail";
      } else {
        EXPECT_EQ(got, c.tail[i]) << logFile_.read();
      }
    }
    for (const auto& line : log) {
      if (c.exitStatus != 0) {
        EXPECT_FALSE(line.starts_with("Logging out")) << "logout after a failure";
      }
      if (!c.absent.empty()) {
        EXPECT_FALSE(line.starts_with(c.absent)) << line;
      }
    }
    if (c.fault == Fault::NegativePort) {
      EXPECT_EQ(log[log.size() - 1], log[log.size() - 2]);  // the login's line, then the run's
    }
    if (c.exitStatus == 0 && c.step != Step::Logout) {
      EXPECT_NE(std::find(log.begin(), log.end(), "Logout StatusCode:  200"), log.end());
    }
  }

  gk::SavedFile logFile_{kLogFilePath};
  gk::SavedFile config_{kDefaultGatekeeperConfig};
  gk::TempDir confDir_{"fault-matrix-confdir"};  // MK_CONFDIR without a secret file
  std::unique_ptr<gk::Gatekeeper> server_;
  std::unique_ptr<gk::RefusingRelay> relay_;
  std::unique_ptr<gk::Gatekeeper> other_;  // the target of a redirect to another origin
};

// Every row but the stall, which waits for the real idle bound.
TEST_F(FaultMatrixTest, EveryFaultEndsTheRunAsExpected) {
  for (const MatrixCase& c : matrix()) {
    if (c.fault != Fault::Stall) check(c, seconds(20));
  }
}

// The one row that waits out a real bound: 30 s without data.
TEST_F(FaultMatrixTest, StalledReplyEndsTheRunAtTheIdleBound) {
  for (const MatrixCase& c : matrix()) {
    if (c.fault == Fault::Stall) check(c, seconds(45));
  }
}

// Local files that are not what they should be: a FIFO, /dev/zero or a link to
// it in place of the gatekeeper configuration file, the secret file or the log.
// The run reads only regular files, so it neither stalls nor exhausts its
// memory: it logs which file it skipped and why, and takes the usual fallback.
enum class LocalFile { GatekeeperConfig, Secret, Log };
enum class Oddity { Fifo, DevZero, LinkToDevZero };

const char* localFileName(LocalFile f) {
  switch (f) {
    case LocalFile::GatekeeperConfig:
      return "gatekeeper.cfg";
    case LocalFile::Secret:
      return "the secret file";
    case LocalFile::Log:
      return "the log";
  }
  return "?";
}

const char* oddityName(Oddity o) {
  switch (o) {
    case Oddity::Fifo:
      return "a FIFO";
    case Oddity::DevZero:
      return "/dev/zero";
    case Oddity::LinkToDevZero:
      return "a link to /dev/zero";
  }
  return "?";
}

struct LocalFileCase {
  LocalFile file;
  Oddity oddity;
  int exitStatus;
  std::string logged;  // a part of a log line; "" when the log itself is the file
};

const std::vector<LocalFileCase>& localFileRows() {
  const std::string cfg = std::string("cannot read ") + kDefaultGatekeeperConfig + ": ";
  const std::string secret = "tallowbright_suite.secret: ";
  // Without a usable configuration file the port is 3216, where nothing
  // listens here: the login fails, after the fallback was logged.
  static const std::vector<LocalFileCase> rows = {
      {LocalFile::GatekeeperConfig, Oddity::Fifo, 2, cfg + "not a regular file but a FIFO"},
      {LocalFile::GatekeeperConfig, Oddity::DevZero, 2,
       cfg + "not a regular file but a character device"},
      {LocalFile::GatekeeperConfig, Oddity::LinkToDevZero, 2,
       cfg + "not a regular file but a character device"},
      // Without a secret the login goes out with an empty password, which the
      // test gatekeeper accepts.
      {LocalFile::Secret, Oddity::Fifo, 0, secret + "not a regular file but a FIFO"},
      {LocalFile::Secret, Oddity::DevZero, 0, secret + "not a regular file but a character device"},
      {LocalFile::Secret, Oddity::LinkToDevZero, 0,
       secret + "not a regular file but a character device"},
      {LocalFile::Log, Oddity::Fifo, 0, ""},
  };
  return rows;
}

// Removes what a row put in place of a fixed file before that file is restored.
struct Unlinked {
  std::string path;
  ~Unlinked() { ::unlink(path.c_str()); }
};

TEST_F(FaultMatrixTest, IrregularLocalFilesNeitherStallNorExhaustTheRun) {
  constexpr int kAddressSpaceKiB = 512 * 1024;
  for (const LocalFileCase& c : localFileRows()) {
    SCOPED_TRACE(std::string(localFileName(c.file)) + " as " + oddityName(c.oddity));
    server_.reset();
    config_.remove();
    ASSERT_TRUE(logFile_.write(""));
    gk::GatekeeperOptions o;
    o.pki = pki_;
    server_ = std::make_unique<gk::Gatekeeper>(gk::demoScenario(), o);
    ASSERT_EQ(server_->start(), std::nullopt);

    std::string path = c.file == LocalFile::GatekeeperConfig ? config_.path()
                       : c.file == LocalFile::Secret
                           ? confDir_.path() + "/tallowbright_suite.secret"
                           : logFile_.path();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    ::unlink(path.c_str());
    Unlinked cleanup{path};
    if (c.oddity == Oddity::Fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    } else {
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
      if (c.oddity == Oddity::DevZero) {
        // /dev/zero itself, under the file's name.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        struct stat st {};
        ASSERT_EQ(::stat("/dev/zero", &st), 0);
        ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, st.st_rdev), 0) << path;
      }
    }

    // The gatekeeper rows take the port from the configuration file, the
    // secret rows the password from the secret file.
    std::vector<std::string> args = {"-l", "-url", "localhost"};
    if (c.file != LocalFile::GatekeeperConfig) {
      args.insert(args.end(), {"-port", std::to_string(server_->port())});
    }
    if (c.file != LocalFile::Secret) args.insert(args.end(), {"-p", "pw-matrix"});
    // The memory bound: the address space the shell leaves the agent.
    const std::string limit =
        kAddressSpaceLimitsApply ? "ulimit -v " + std::to_string(kAddressSpaceKiB) + " && " : "";
    args.insert(args.begin(), {"-c", limit + "exec \"$0\" \"$@\"", kAgent});
    gk::ProcessOptions env = agentEnvironment(pki_->caFile, confDir_.path());
    env.timeout = seconds(30);
    gk::ProcessResult r = gk::runProcess("/bin/sh", args, env);
    server_->stop();
    ASSERT_TRUE(r.started) << r.err;

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_LT(r.elapsed, seconds(20)) << "the run outlasted its bounds";
    if (c.exitStatus == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(kHeader, 0), 0u) << r.out.substr(0, 200);
      EXPECT_NE(r.out.find(kLastLine), std::string::npos) << r.out;
    } else {
      expectRunStatus(r, kLoginStep, "");
    }

    if (c.file == LocalFile::Log) {
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the guard must leave the FIFO alone";
      continue;
    }
    auto log = splitLines(logFile_.read());
    auto has = [&](const std::string& part) {
      return std::any_of(log.begin(), log.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has(c.logged)) << logFile_.read();
    if (c.file == LocalFile::GatekeeperConfig) {
      EXPECT_TRUE(has("Starting with parameters username: admin, url: localhost, port: 3216,"))
          << logFile_.read();
    } else {
      EXPECT_NE(std::find(log.begin(), log.end(), "Logout StatusCode:  200"), log.end());
    }
  }
}

}  // namespace

}  // namespace tallowbright
