#include "agent/records/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "agent/platform/text.h"
#include "agent/records/record_fields.h"
#include "agent/records/redact.h"
#include "agent/settings/gatekeeper_config.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

using namespace std::string_literals;

// --- The four realistic replies -------------------------------------------

TEST(DecodeTest, LoginReply) {
  LoginResponse r;
  ASSERT_EQ(decode<LoginResponse>(readTestData("replies/login.json"), r), std::nullopt);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Message, "Authentication successful");
  EXPECT_EQ(r.Info.SessionToken, "s%3AqX9v2LmT0bR7yWc1.Kp4ZfN8dHs6uJe3AaG5tVw");
  EXPECT_EQ(r.Info.MsgType, "Login");
  EXPECT_EQ(r.Info.FeatRev, 3);
  EXPECT_EQ(r.Info.Data.CounterInfo.Starter.Name, "");  // "data": null
}

TEST(DecodeTest, CounterReply) {
  Info r;
  ASSERT_EQ(decode<Info>(readTestData("replies/counters.json"), r), std::nullopt);
  EXPECT_EQ(r.MsgType, "SystemCounter");
  EXPECT_EQ(r.SessionToken, "a1b2c3d4e5f60718293a4b5c6d7e8f90");
  const CounterInfo& ci = r.Data.CounterInfo;
  EXPECT_EQ(ci.SchemaVersion, 4);
  EXPECT_EQ(ci.Magic, -6148914691236517206);
  EXPECT_EQ(ci.ChangeID, 88123);
  EXPECT_EQ(ci.Starter.Name, "Starter");
  EXPECT_EQ(ci.Starter.UnexpectedStoppedComponents, 0);
  EXPECT_EQ(ci.Starter.StoppedComponents, 1);
  EXPECT_EQ(ci.Starter.RunnningComponents.Value, 13);
  EXPECT_EQ(ci.Starter.RunnningComponents.Max, 14);
  EXPECT_EQ(ci.Starter.RunnningComponents.Min, 10);
  EXPECT_EQ(ci.Starter.ActiveJobs.Fax.Max, 17);
  EXPECT_EQ(ci.Starter.ActiveJobs.Sms.Value, 1);
  EXPECT_EQ(ci.Starter.ActiveJobs.SMTP.Max, 22);
  EXPECT_EQ(ci.Starter.ActiveJobs.File.Value, 2);
  EXPECT_EQ(ci.CTRL.Name, "CTRL");
  EXPECT_EQ(ci.CTRL.WaitingJobs.Value, 7);
  EXPECT_EQ(ci.CTRL.WaitingJobs.Max, 55);
  EXPECT_EQ(ci.Split.ActiveJobs.Value, 4);
  EXPECT_EQ(ci.CFGPROXY.ActiveSessions.Max, 6);
  EXPECT_EQ(ci.Requeue.WaitingJobs.Value, 11);
  EXPECT_EQ(ci.GATEKEEPER.Name, "GATEKEEPER");
  ASSERT_EQ(ci.Conv.size(), 3u);
  EXPECT_EQ(ci.Conv[0].Name, "CONV_PDF");
  EXPECT_EQ(ci.Conv[1].ActiveJobs.Value, 6);
  EXPECT_EQ(ci.Conv[2].Version, "8.4.2.110");
  ASSERT_EQ(ci.InOut.size(), 2u);
  EXPECT_EQ(ci.InOut[1].Name, "IO_PRINT");
  ASSERT_EQ(ci.SendRec.size(), 2u);
  EXPECT_EQ(ci.SendRec[0].Name, "SR_ISDN");
  EXPECT_EQ(ci.SendRec[0].Fax.In.Name, "SR_ISDN_FAX_IN");
  EXPECT_EQ(ci.SendRec[0].Fax.Out.ActiveJobs.Value, 3);
  EXPECT_EQ(ci.SendRec[1].File.Out.Name, "SR_SIP_FILE_OUT");
  EXPECT_EQ(ci.SendRec[1].ChannelsSupported, 3);
  EXPECT_EQ(ci.Store.Num, 129876);
  EXPECT_EQ(ci.Store.Name, "Store");
}

// Every member of Component holds a value of its own in the fixture's "LUA":
// the n-th member n*11+3 (a gauge n*11+4, +5, +6), so a swapped or missing
// table entry shows.
TEST(DecodeTest, EveryComponentMemberLandsInItsField) {
  Info r;
  ASSERT_EQ(decode<Info>(readTestData("replies/counters.json"), r), std::nullopt);
  const Component& c = r.Data.CounterInfo.LUA;
  using I = int64_t Component::*;
  using G = Counter Component::*;
  const std::vector<std::pair<int, I>> ints = {
      {1, &Component::ChangeID},
      {2, &Component::Active},
      {3, &Component::ActivateTime},
      {4, &Component::DeactivateTime},
      {5, &Component::Started},
      {6, &Component::StartTime},
      {7, &Component::StopTime},
      {11, &Component::StartedComponents},
      {12, &Component::StoppedComponents},
      {13, &Component::UnexpectedStoppedComponents},
      {18, &Component::ConfirmedJobs},
      {19, &Component::SubmittedJobs},
      {20, &Component::ProcessedJobSteps},
      {21, &Component::CompletedJobsOk},
      {22, &Component::CompletedJobsError},
      {23, &Component::CanceledJobs},
      {24, &Component::RemovedJobs},
      {25, &Component::GetCfgOK},
      {26, &Component::SetCfgOK},
      {27, &Component::DelCfgOk},
      {28, &Component::LockCfgOK},
      {29, &Component::UnlockCfgOK},
      {30, &Component::GetCfgError},
      {31, &Component::SetCfgError},
      {32, &Component::DelCfgError},
      {33, &Component::LockCfgError},
      {34, &Component::UnlockCfgError},
      {35, &Component::Uids},
      {36, &Component::SnfsCalls},
      {37, &Component::Calls},
      {38, &Component::Logins},
      {40, &Component::ScriptCalls},
      {41, &Component::ChannelsSupported},
      {42, &Component::JobsTotalDuration},
      {43, &Component::JobMaxDuration},
      {44, &Component::JobsTotalPages},
  };
  for (const auto& [n, m] : ints) EXPECT_EQ(c.*m, n * 11 + 3) << "member " << n;
  const std::vector<std::pair<int, G>> gauges = {
      {10, &Component::RegisteredComponents}, {14, &Component::RunnningComponents},
      {15, &Component::ActiveJobs},           {16, &Component::WaitingJobs},
      {17, &Component::ErrorStateJobs},       {39, &Component::ActiveSessions},
  };
  for (const auto& [n, m] : gauges) {
    EXPECT_EQ((c.*m).Value, n * 11 + 4) << "member " << n;
    EXPECT_EQ((c.*m).Max, n * 11 + 5) << "member " << n;
    EXPECT_EQ((c.*m).Min, n * 11 + 6) << "member " << n;
  }
  EXPECT_EQ(c.Name, "LUA");
  EXPECT_EQ(c.Version, "8.4.2.117");
}

TEST(DecodeTest, ServerStatusReply) {
  ServerStatus r;
  ASSERT_EQ(decode<ServerStatus>(readTestData("replies/status.json"), r), std::nullopt);
  const auto& list = r.Response.ComponentList;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Name, "CTRL");
  EXPECT_EQ(list[0].Executable, "C:\\Program Files\\Tallowbright\\kelto\\bin\\ctrl.exe");
  EXPECT_TRUE(list[0].Run);
  EXPECT_TRUE(list[0].RunAsService);
  EXPECT_EQ(list[0].StopDelay, 30);
  EXPECT_EQ(list[0].CompStat, (intarray{2}));
  ASSERT_EQ(list[0].NfyComp.size(), 2u);
  EXPECT_EQ(list[0].NfyComp[0].CompName, (stringarray{"CTRL"}));
  EXPECT_EQ(list[0].NfyComp[1].CompName, (stringarray{"CFG", "UID"}));
  EXPECT_EQ(list[0].NfyComp[1].HostAddr, "10.0.4.17");
  // A single notification object and a single state code stand for lists of one.
  ASSERT_EQ(list[1].NfyComp.size(), 1u);
  EXPECT_EQ(list[1].NfyComp[0].CompStat, 4);
  EXPECT_EQ(list[1].NfyComp[0].StatText, "license missing \xE2\x80\x93 \"PDF\"");
  EXPECT_EQ(list[1].CompStat, (intarray{4}));
  EXPECT_EQ(list[1].ErrNum, 1207);
  EXPECT_FALSE(list[2].Run);
  EXPECT_TRUE(list[2].NfyComp.empty());
  EXPECT_EQ(list[2].CompStat, (intarray{0, 9}));
  EXPECT_EQ(list[2].Parameters, "");
  EXPECT_EQ(list[2].ServiceName, "KeltoSmtp");
  ASSERT_EQ(list[3].NfyComp.size(), 1u);
  EXPECT_TRUE(list[3].NfyComp[0].CompName.empty());
  EXPECT_EQ(list[3].NfyComp[0].StatText, "line down");
  EXPECT_EQ(list[3].CompStat, (intarray{0}));  // "CompStat": null
}

TEST(DecodeTest, SystemInfoReply) {
  SystemInfo r;
  ASSERT_EQ(decode<SystemInfo>(readTestData("replies/sysinfo.json"), r), std::nullopt);
  EXPECT_EQ(r.Data.Hostname, "UMS01");
  EXPECT_EQ(r.Data.BuildNumber, 20348);
  EXPECT_EQ(r.Data.ProcessorArchitectureName, "x64");
  EXPECT_EQ(r.Data.Kelto.VESKAPROGRAM, "C:\\Program Files\\Tallowbright\\kelto");
  EXPECT_EQ(r.Data.Kelto.OPENFIREWALL, "1");
  const License& l = r.Data.Kelto.License;
  EXPECT_EQ(l.ExpiryDate, "20261231");
  EXPECT_EQ(l.ProductID, "KLT-ENT-8");
  EXPECT_EQ(l.HardwareID, "5A3F-99C1");
  EXPECT_TRUE(l.MessagingServer);
  EXPECT_FALSE(l.Failover);
  EXPECT_EQ(l.FaxUser, 250);
  EXPECT_EQ(l.VoiceUser, 100);
}

// --- Kind rules ------------------------------------------------------------

struct KindCase {
  std::string body;
  bool fails;
  std::function<void(const Info&)> check;
};

TEST(DecodeTest, KindRulesOfTheCounterReply) {
  const std::string eof = "unexpected end of JSON input";
  auto info = [](const std::string& members) {
    return "{\"data\":{\"CounterInfo\":{" + members + "}}}";
  };
  std::vector<KindCase> cases = {
      {R"({"Result": "0"})", true, nullptr},
      {R"({"Result": 0})", false, [](const Info& r) { EXPECT_EQ(r.ResultCode, 0); }},
      {info(R"("StartTime": 1.5)"), true, nullptr},
      {info(R"("StartTime": 1e3)"), true, nullptr},
      {info(R"("StartTime": 1.0)"), true, nullptr},
      {info(R"("StartTime": 1E0)"), true, nullptr},
      {info(R"("StartTime": -5)"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.StartTime, -5); }},
      {info(R"("Magic": 9223372036854775807)"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Magic, INT64_MAX); }},
      {info(R"("Magic": 9223372036854775808)"), true, nullptr},
      {info(R"("Magic": -9223372036854775808)"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Magic, INT64_MIN); }},
      {info(R"("Magic": -9223372036854775809)"), true, nullptr},
      {info(R"("Magic": 1e400)"), true, nullptr},
      {info(R"("Magic": true)"), true, nullptr},
      {R"({"MsgType": 5})", true, nullptr},
      {R"({"MsgType": ["x"]})", true, nullptr},
      {R"({"MsgType": "a\nb\u00e9\"\\"})", false,
       [](const Info& r) { EXPECT_EQ(r.MsgType, "a\nb\xC3\xA9\"\\"); }},
      {R"({"data": []})", true, nullptr},
      {R"({"data": "x"})", true, nullptr},
      {info(R"("Starter": 0)"), true, nullptr},
      // Null leaves members, records and the whole reply zero without an error.
      {R"({"Result": null, "MsgType": null, "data": null})", false,
       [](const Info& r) {
         EXPECT_EQ(r.ResultCode, 0);
         EXPECT_EQ(r.MsgType, "");
       }},
      {"null", false, [](const Info& r) { EXPECT_EQ(r.FeatRev, 0); }},
      {" null\n", false, nullptr},
      {"[]", true, nullptr},
      {"5", true, nullptr},
      {R"("x")", true, nullptr},
      {"true", true, nullptr},
      // Key matching: exact, then any letter case, including the two non-ASCII folds.
      {R"({"sessiontoken": "t1"})", false, [](const Info& r) { EXPECT_EQ(r.SessionToken, "t1"); }},
      {R"({"SESSIONTOKEN": "t2"})", false, [](const Info& r) { EXPECT_EQ(r.SessionToken, "t2"); }},
      {"{\"sessionTo\xE2\x84\xAA"
       "en\": \"t3\"}",
       false, [](const Info& r) { EXPECT_EQ(r.SessionToken, "t3"); }},
      {R"({"sessionTo\u212aen": "t4"})", false,
       [](const Info& r) { EXPECT_EQ(r.SessionToken, "t4"); }},
      {"{\"\xC5\xBF"
       "essionToken\": \"t5\"}",
       false, [](const Info& r) { EXPECT_EQ(r.SessionToken, "t5"); }},
      {R"({"\u0052esult": 5})", false, [](const Info& r) { EXPECT_EQ(r.ResultCode, 5); }},
      {R"({"Data": {"counterinfo": {"starter": {"name": "s"}}}})", false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Starter.Name, "s"); }},
      {R"({"session_token": "x", "sessionTokens": "y"})", false,
       [](const Info& r) { EXPECT_EQ(r.SessionToken, ""); }},
      // Two n instead of three: no member of that name, so skipped.
      {info(R"("Starter": {"RunningComponents": {"Value": 9}})"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Starter.RunnningComponents.Value, 0); }},
      {info(R"("Starter": {"RunnningComponents": {"Value": 9}})"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Starter.RunnningComponents.Value, 9); }},
      // Unknown members are skipped whatever they hold, at any level.
      {R"({"A": [1, {"b": "c"}], "B": {"x": [[]]}, "C": "s", "D": 1e400, "E": true,
          "F": null, "G": -0.5, "FeatRev": 8})",
       false, [](const Info& r) { EXPECT_EQ(r.FeatRev, 8); }},
      {info(R"("Store": {"Num": 3, "Extra": {"Num": "no"}})"), false,
       [](const Info& r) { EXPECT_EQ(r.Data.CounterInfo.Store.Num, 3); }},
      // Duplicate keys: the last one wins; records merge.
      {R"({"Result": 1, "Result": 2})", false, [](const Info& r) { EXPECT_EQ(r.ResultCode, 2); }},
      {R"({"Result": 1, "result": 3})", false, [](const Info& r) { EXPECT_EQ(r.ResultCode, 3); }},
      {info(R"("Store": {"Num": 1}, "Store": {"Name": "n"})"), false,
       [](const Info& r) {
         EXPECT_EQ(r.Data.CounterInfo.Store.Num, 1);
         EXPECT_EQ(r.Data.CounterInfo.Store.Name, "n");
       }},
      // Malformed bodies fail before anything is read.
      {"", true, nullptr},
      {"  ", true, nullptr},
      {R"({"Result": 1} x)", true, nullptr},
      {R"({"Result": 1}})", true, nullptr},
      {"{\"Result\": 1}\0"s, true, nullptr},
  };
  for (const KindCase& c : cases) {
    Info r;
    Error e = decode<Info>(c.body, r);
    EXPECT_EQ(e.has_value(), c.fails) << c.body << " -> " << errorText(e);
    if (c.check) c.check(r);
  }
  Info r;
  EXPECT_EQ(decode<Info>("", r), Error(eof));
  EXPECT_EQ(decode<Info>(" \n ", r), Error(eof));
}

TEST(DecodeTest, BooleansTakeOnlyTrueOrFalse) {
  auto body = [](const std::string& run) {
    return R"({"Response": {"ComponentList": [{"Run": )" + run + "}]}}";
  };
  for (const std::string& bad : {"\"true\""s, "1"s, "0"s, "{}"s, "[true]"s}) {
    ServerStatus r;
    EXPECT_TRUE(decode<ServerStatus>(body(bad), r)) << bad;
  }
  ServerStatus r;
  ASSERT_FALSE(decode<ServerStatus>(body("true"), r));
  EXPECT_TRUE(r.Response.ComponentList.at(0).Run);
  ServerStatus n;
  ASSERT_FALSE(decode<ServerStatus>(body("null"), n));
  EXPECT_FALSE(n.Response.ComponentList.at(0).Run);
}

TEST(DecodeTest, ComponentListIsAPlainList) {
  struct Case {
    std::string value;
    bool fails;
    size_t size;
  };
  for (const Case& c : std::vector<Case>{{"null", false, 0},
                                         {"[]", false, 0},
                                         {"[null]", false, 1},
                                         {"[null, {\"Name\": \"B\"}]", false, 2},
                                         {"{\"Name\": \"A\"}", true, 0},
                                         {"[1]", true, 1},
                                         {"\"A\"", true, 0}}) {
    ServerStatus r;
    Error e = decode<ServerStatus>(R"({"Response": {"ComponentList": )" + c.value + "}}", r);
    EXPECT_EQ(e.has_value(), c.fails) << c.value << ": " << errorText(e);
    EXPECT_EQ(r.Response.ComponentList.size(), c.size) << c.value;
  }
  ServerStatus r;
  ASSERT_FALSE(decode<ServerStatus>(R"({"Response": {"ComponentList": [null]}})", r));
  const ComponentList& zero = r.Response.ComponentList.at(0);
  EXPECT_EQ(zero.Name, "");
  EXPECT_FALSE(zero.Run);
  EXPECT_TRUE(zero.CompStat.empty());  // absent: the tolerant decoder never ran
  EXPECT_TRUE(zero.NfyComp.empty());
}

TEST(DecodeTest, AKindErrorLetsReadingGoOnAndTheFirstOneIsReported) {
  Info r;
  Error e = decode<Info>(R"({"Result": "x", "MsgType": "after", "FeatRev": "y"})", r);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot read a string into Info.Result (integer)");
  EXPECT_EQ(r.MsgType, "after");
  EXPECT_EQ(r.ResultCode, 0);  // left as it was

  ServerStatus s;
  e = decode<ServerStatus>(R"({"Response": {"ComponentList": [{"ErrNum": 1.5}, 7]}})", s);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot read the number 1.5 into ComponentList.ErrNum (integer)");
  e = decode<ServerStatus>(R"({"Response": {"ComponentList": [7]}})", s);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot read the number 7 into an element of Response.ComponentList (record)");
  e = decode<ServerStatus>("[1]", s);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot read an array into ServerStatus (record)");
}

// A kind error is reported only after the whole body is read, so a later
// failing tolerant decoder still runs, writes its log line and wins.
TEST(DecodeTest, DecoderErrorStopsAtOnceAndWinsOverAnEarlierKindError) {
  TempLog logFile;
  testing::internal::CaptureStdout();
  Info r;
  Error e = decode<Info>(
      R"({"Result": "bad", "data": {"CounterInfo": {"Conv": null, "KeepAlive": 7}}, "FeatRev": 3})",
      r);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "union does not contain null");
  EXPECT_EQ(out, "");
  EXPECT_EQ(logFile.contents(), "Undecodable list value: null\n");
  // Reading stopped right there: nothing after the failing member was read.
  EXPECT_EQ(r.Data.CounterInfo.KeepAlive, 0);
  EXPECT_EQ(r.FeatRev, 0);

  ServerStatus s;
  e = decode<ServerStatus>(
      R"({"Result": "bad", "Response": {"ComponentList": [{"CompStat": "7"}]}})", s);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "cannot read a string into intarray (integer)");
}

// A tolerant list reads with kind errors of its own: one inside it ends the
// reading when the list ends, and an earlier kind error outside it is neither
// lost nor taken for the list's when the list reads cleanly.
TEST(DecodeTest, TolerantListsKeepTheirKindErrorsApart) {
  TempLog logFile;
  Info r;
  Error e = decode<Info>(
      R"({"Result": "bad", "data": {"CounterInfo": {"Conv": [{"Name": "a"}], "KeepAlive": 7}}})",
      r);
  EXPECT_EQ(e, Error("cannot read a string into Info.Result (integer)"));
  EXPECT_EQ(r.Data.CounterInfo.KeepAlive, 7);
  ASSERT_EQ(r.Data.CounterInfo.Conv.size(), 1u);
  EXPECT_EQ(r.Data.CounterInfo.Conv[0].Name, "a");
  EXPECT_EQ(logFile.contents(), "");

  Info s;
  e = decode<Info>(
      R"({"data": {"CounterInfo": {"InOut": [{"Name": 1}, {"Name": "b", "Calls": "x"}],)"
      R"( "KeepAlive": 7}}})",
      s);
  EXPECT_EQ(e, Error("cannot read the number 1 into Component.Name (string)"));
  EXPECT_EQ(s.Data.CounterInfo.KeepAlive, 0);  // the reading ended with the list
  EXPECT_EQ(logFile.contents(),
            R"(Undecodable list value: [{"Name": 1}, {"Name": "b", "Calls": "x"}])"
            "\n");
}

// Unknown members are skipped however they nest, also when they hold keys
// that a record knows.
TEST(DecodeTest, UnknownContainersAreSkippedWhole) {
  TempLog logFile;
  Info r;
  Error e = decode<Info>(
      R"({"extra": {"data": {"CounterInfo": {"Conv": null}}, "Result": [1, {"FeatRev": 9}]},)"
      R"( "FeatRev": 3, "more": [[{"Result": "x"}]], "Result": 2})",
      r);
  EXPECT_FALSE(e) << *e;
  EXPECT_EQ(r.FeatRev, 3);
  EXPECT_EQ(r.ResultCode, 2);
  EXPECT_EQ(logFile.contents(), "");
}

// The body is read in one pass, so members may have been set when a syntax
// error turns up later; the error wins and nothing goes to the log.
TEST(DecodeTest, MalformedBodyFailsWithoutLogging) {
  TempLog logFile;
  Info r;
  Error e = decode<Info>(R"({"data": {"CounterInfo": {"Conv": null}}} trailing)", r);
  ASSERT_TRUE(e);
  EXPECT_EQ(logFile.contents(), "");
  EXPECT_EQ(r.Data.CounterInfo.Conv.size(), 0u);
}

// --- Gatekeeper configuration file -----------------------------------------

TEST(DecodeTest, GatekeeperConfig) {
  struct Case {
    std::string text;
    bool fails;
    std::string port;
  };
  std::vector<Case> cases = {
      {R"({"GATEKEEPER": {"Binary": "gk.exe", "Port": "8080", "CfgPort": "3217",
           "CfgHost": "localhost", "Protocol": "https", "LogLevel": "3"}})",
       false, "8080"},
      {R"({"gatekeeper": {"port": "9000"}})", false, "9000"},
      {R"({"GATEKEEPER": {"Port": null}})", false, ""},
      {R"({"GATEKEEPER": null})", false, ""},
      {R"({"OTHER": {"Port": "1"}, "GATEKEEPER": {"Extra": 5, "Port": "2"}})", false, "2"},
      {"null", false, ""},
      {"{}", false, ""},
      {R"({"GATEKEEPER": {"Port": 8080}})", true, ""},
      {R"({"GATEKEEPER": {"LogLevel": 3}})", true, ""},
      {R"({"GATEKEEPER": "x"})", true, ""},
      {"\xEF\xBB\xBF{\"GATEKEEPER\": {\"Port\": \"8080\"}}", true, ""},
      {"", true, ""},
      {R"({"GATEKEEPER": {"Port": "1"}} {})", true, ""},
  };
  for (const Case& c : cases) {
    GatekeeperConfig cfg;
    Error e = decode<GatekeeperConfig>(c.text, cfg);
    EXPECT_EQ(e.has_value(), c.fails) << c.text << ": " << errorText(e);
    if (!c.fails) {
      EXPECT_EQ(cfg.GATEKEEPER.Port, c.port) << c.text;
    }
  }
  GatekeeperConfig cfg;
  ASSERT_FALSE(decode<GatekeeperConfig>(cases[0].text, cfg));
  EXPECT_EQ(cfg.GATEKEEPER.Binary, "gk.exe");
  EXPECT_EQ(cfg.GATEKEEPER.CfgPort, "3217");
  EXPECT_EQ(cfg.GATEKEEPER.CfgHost, "localhost");
  EXPECT_EQ(cfg.GATEKEEPER.Protocol, "https");
  EXPECT_EQ(cfg.GATEKEEPER.LogLevel, "3");
}

// Whatever the input, decoding prints nothing: standard output carries the
// agent section alone.
TEST(DecodeTest, CorpusInputsNeverWriteToStandardOutput) {
  TempLog logFile;
  size_t files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TEST_DATA_DIR) + "/corpus")) {
    std::string name = entry.path().filename().string();
    std::string body = readTestData("corpus/" + name);
    testing::internal::CaptureStdout();
    LoginResponse login;
    Info info;
    ServerStatus status;
    SystemInfo sysinfo;
    GatekeeperConfig cfg;
    decode<LoginResponse>(body, login);
    decode<Info>(body, info);
    decode<ServerStatus>(body, status);
    decode<SystemInfo>(body, sysinfo);
    decode<GatekeeperConfig>(body, cfg);
    redactReplyBody(body);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// --- The member tables -----------------------------------------------------

// A key that matched two members without regard to case would make the
// case-insensitive match ambiguous.
template <class R>
void expectKeysDistinctIgnoringCase() {
  const auto& members = RecordTable<R>::members;
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      EXPECT_FALSE(equalsFolded(members[i].key, members[j].key))
          << RecordTable<R>::kName << ": " << members[i].key << " / " << members[j].key;
    }
  }
}

TEST(DecodeTest, KeysAreDistinctIgnoringCaseInEveryRecord) {
  expectKeysDistinctIgnoringCase<Counter>();
  expectKeysDistinctIgnoringCase<ActiveJobs>();
  expectKeysDistinctIgnoringCase<Starter>();
  expectKeysDistinctIgnoringCase<Component>();
  expectKeysDistinctIgnoringCase<InOutStruct>();
  expectKeysDistinctIgnoringCase<SendRec>();
  expectKeysDistinctIgnoringCase<Store>();
  expectKeysDistinctIgnoringCase<CounterInfo>();
  expectKeysDistinctIgnoringCase<Info>();
  expectKeysDistinctIgnoringCase<LoginResponse>();
  expectKeysDistinctIgnoringCase<NfyComp>();
  expectKeysDistinctIgnoringCase<ComponentList>();
  expectKeysDistinctIgnoringCase<ServerStatus>();
  expectKeysDistinctIgnoringCase<License>();
  expectKeysDistinctIgnoringCase<Kelto>();
  expectKeysDistinctIgnoringCase<Data>();
  expectKeysDistinctIgnoringCase<SystemInfo>();
  expectKeysDistinctIgnoringCase<GatekeeperSettings>();
}

}  // namespace

}  // namespace tallowbright
