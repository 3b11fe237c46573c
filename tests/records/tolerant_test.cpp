// The list members that take an array or a single value standing for a list
// of one, read inside the replies that carry them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/records/decode.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

using namespace std::string_literals;

// The first ComponentList element of a server status reply holding `members`.
Error readComponent(const std::string& members, ComponentList& out) {
  ServerStatus r;
  Error e = decode<ServerStatus>(R"({"Response": {"ComponentList": [{)" + members + "}]}}", r);
  if (!e) out = r.Response.ComponentList.at(0);
  return e;
}

// --- intarray ----------------------------------------------------------------

TEST(TolerantTest, IntArray) {
  struct Case {
    std::string raw;
    Error error;
    intarray want;
  };
  std::vector<Case> cases = {
      {"7", std::nullopt, {7}},
      {"[2, 9]", std::nullopt, {2, 9}},
      {"[]", std::nullopt, {}},
      {"null", std::nullopt, {0}},
      {"[null, 3]", std::nullopt, {0, 3}},
      {"-9223372036854775808", std::nullopt, {INT64_MIN}},
      {"\"7\"", "cannot read a string into intarray (integer)", {}},
      {"1.5", "cannot read the number 1.5 into intarray (integer)", {}},
      {"1e3", "cannot read the number 1e3 into intarray (integer)", {}},
      {"true", "cannot read a boolean into intarray (integer)", {}},
      {"{}", "cannot read an object into intarray (integer)", {}},
      {"9223372036854775808",
       "cannot read the number 9223372036854775808 into intarray (integer)",
       {}},
      {"[1, 1.5]", "cannot read the number 1.5 into an element of intarray (integer)", {}},
      {"[\"a\"]", "cannot read a string into an element of intarray (integer)", {}},
  };
  for (const Case& c : cases) {
    TempLog logFile;
    ComponentList got;
    EXPECT_EQ(readComponent(R"("CompStat": )" + c.raw, got), c.error) << c.raw;
    if (!c.error) {
      EXPECT_EQ(got.CompStat, c.want) << c.raw;
    }
    EXPECT_EQ(logFile.contents(), "") << c.raw;  // plain-value lists log nothing
  }
}

// --- stringarray -------------------------------------------------------------

TEST(TolerantTest, StringArray) {
  struct Case {
    std::string raw;
    Error error;
    stringarray want;
  };
  std::vector<Case> cases = {
      {"\"CTRL\"", std::nullopt, {"CTRL"}},
      {"\"a\\u00e9\\n\"", std::nullopt, {"a\xC3\xA9\n"}},
      {"[\"a\", \"b\"]", std::nullopt, {"a", "b"}},
      {"[null, \"x\"]", std::nullopt, {"", "x"}},
      {"[]", std::nullopt, {}},
      // Anything else leaves the list empty, without an error.
      {"null", std::nullopt, {}},
      {"3", std::nullopt, {}},
      {"false", std::nullopt, {}},
      {"{}", std::nullopt, {}},
      {"{\"a\": 1}", std::nullopt, {}},
      {"[\"a\", 3]", "cannot read the number 3 into an element of stringarray (string)", {}},
      {"[\"a\", {}]", "cannot read an object into an element of stringarray (string)", {}},
  };
  for (const Case& c : cases) {
    TempLog logFile;
    ComponentList got;
    Error e = readComponent(R"("NfyComp": {"CompName": )" + c.raw + "}", got);
    EXPECT_EQ(e, c.error) << c.raw;
    if (!c.error) {
      EXPECT_EQ(got.NfyComp.at(0).CompName, c.want) << c.raw;
    }
  }
}

// --- Record lists --------------------------------------------------------------

TEST(TolerantTest, RecordListsReadArraysAndSingleObjects) {
  TempLog logFile;
  Info r;
  ASSERT_EQ(
      decode<Info>(R"({"data": {"CounterInfo": {)"
                   R"("Conv": {"Name": "X", "ActiveJobs": {"Value": 4}},)"
                   R"("InOut": [null],)"
                   R"("SendRec": [{"Name": "A", "fax": {"out": {"Name": "o"}}}, {"Name": "B"}])"
                   "}}}",
                   r),
      std::nullopt);
  const CounterInfo& c = r.Data.CounterInfo;
  ASSERT_EQ(c.Conv.size(), 1u);
  EXPECT_EQ(c.Conv[0].Name, "X");
  EXPECT_EQ(c.Conv[0].ActiveJobs.Value, 4);
  ASSERT_EQ(c.InOut.size(), 1u);
  EXPECT_EQ(c.InOut[0].Name, "");
  ASSERT_EQ(c.SendRec.size(), 2u);
  EXPECT_EQ(c.SendRec[0].Fax.Out.Name, "o");
  EXPECT_EQ(c.SendRec[1].Name, "B");

  // The object form reads as the same object inside brackets would.
  ComponentList got;
  ASSERT_EQ(readComponent(R"("NfyComp": {"CompName": ["a", "b"], "CompStat": 2, "Time": 9,)"
                          R"( "HostAddr": "h", "StatText": "t"})",
                          got),
            std::nullopt);
  ASSERT_EQ(got.NfyComp.size(), 1u);
  EXPECT_EQ(got.NfyComp[0].CompName, (stringarray{"a", "b"}));
  EXPECT_EQ(got.NfyComp[0].CompStat, 2);
  EXPECT_EQ(got.NfyComp[0].Time, 9);
  EXPECT_EQ(got.NfyComp[0].HostAddr, "h");
  EXPECT_EQ(got.NfyComp[0].StatText, "t");
  ASSERT_EQ(readComponent(R"("NfyComp": [], "NfyComp": {})", got), std::nullopt);
  EXPECT_EQ(got.NfyComp.size(), 1u);
  EXPECT_EQ(logFile.contents(), "");
}

// Failures stop the reading at once and go to the diagnostic log as one line
// holding the raw value; standard output, which carries the section, stays empty.
struct ReplyCase {
  std::string member;  // the member's text inside "CounterInfo" or a ComponentList element
  std::string error;
  std::string logged;  // raw text in the log line, or empty for none
};

TEST(TolerantTest, CounterReplyListMembers) {
  std::vector<ReplyCase> cases = {
      {R"("Conv": null)", "union does not contain null", "null"},
      {R"("Conv": [1])", "cannot read the number 1 into an element of ComponentArray (record)",
       "[1]"},
      {R"("SendRec": 0)", "union does not contain number", "0"},
      {R"("SendRec": -1.5e3)", "union does not contain number", "-1.5e3"},
      {R"("InOut": true)", "union does not contain bool", "true"},
      {R"("InOut": false)", "union does not contain bool", "false"},
      {R"("InOut": "x")", "union does not contain string", "\"x\""},
      {R"("Conv": {"Active": "yes"})", "cannot read a string into Component.Active (integer)",
       R"({"Active": "yes"})"},
      // A raw value over several lines stays on one log line, its line breaks escaped.
      {"\"Conv\": [\n  {\"Name\": \"A\"},\n  {\"Name\": 1}\n]",
       "cannot read the number 1 into Component.Name (string)",
       "[\\n  {\"Name\": \"A\"},\\n  {\"Name\": 1}\\n]"},
      {R"("SendRec": [{"fax": {"in": {"Calls": 1.5}}}])",
       "cannot read the number 1.5 into Component.Calls (integer)",
       R"([{"fax": {"in": {"Calls": 1.5}}}])"},
      // A kind error before the list counts for nothing once the list fails.
      {R"("Result": "x", "Conv": 7)", "union does not contain number", "7"},
  };
  for (const ReplyCase& c : cases) {
    TempLog logFile;
    testing::internal::CaptureStdout();
    Info r;
    Error e = decode<Info>(R"({"data": {"CounterInfo": {)" + c.member + "}}}", r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.member;
    EXPECT_EQ(e, Error(c.error)) << c.member;
    EXPECT_EQ(logFile.contents(), std::string(kUndecodableListLabel) + " " + c.logged + "\n");
  }
}

TEST(TolerantTest, ServerStatusListMembers) {
  std::vector<ReplyCase> cases = {
      {R"("CompStat": "7")", "cannot read a string into intarray (integer)", ""},
      {R"("NfyComp": "down")", "union does not contain string", "\"down\""},
      {R"("NfyComp": [{"CompName": ["a", 3]}])",
       "cannot read the number 3 into an element of stringarray (string)",
       R"([{"CompName": ["a", 3]}])"},
      {R"("NfyComp": {"CompStat": "x"})", "cannot read a string into NfyComp.CompStat (integer)",
       R"({"CompStat": "x"})"},
  };
  for (const ReplyCase& c : cases) {
    TempLog logFile;
    testing::internal::CaptureStdout();
    ComponentList got;
    Error e = readComponent(c.member, got);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.member;
    EXPECT_EQ(e, Error(c.error)) << c.member;
    std::string want =
        c.logged.empty() ? "" : std::string(kUndecodableListLabel) + " " + c.logged + "\n";
    EXPECT_EQ(logFile.contents(), want) << c.member;
  }
}

// The logged raw value is redacted like a debug body and cut at 4 KiB with its
// full length named.
TEST(TolerantTest, LoggedRawValueIsRedactedAndCut) {
  const std::string filler(5000, 'a');
  const std::string longValue = R"([{"Name": ")" + filler + R"("}, 1])";
  const std::string cutSecret = "[{\"Name\": \"" + std::string(4050, 'b') +
                                "\", \"sessionToken\": \"" + std::string(100, 's') + "\"}, 1]";
  struct Case {
    std::string raw;
    std::string logged;
  };
  std::vector<Case> cases = {
      {R"([{"sessionToken": "s3cret"}, 1])", R"([{"sessionToken": ""}, 1])"},
      {R"([{"Name": "x", "LICENSEKEY": "k-e-y"}, 1])", R"([{"Name": "x", "LICENSEKEY": ""}, 1])"},
      {longValue,
       longValue.substr(0, 4096) + "... (" + std::to_string(longValue.size()) + " bytes)"},
      // A secret whose value runs past the cut is blanked all the same.
      {cutSecret, "[{\"Name\": \"" + std::string(4050, 'b') + "\", \"sessionToken\": \"\"... (" +
                      std::to_string(cutSecret.size()) + " bytes)"},
  };
  for (const Case& c : cases) {
    TempLog logFile;
    Info r;
    ASSERT_TRUE(decode<Info>(R"({"data": {"CounterInfo": {"Conv": )" + c.raw + "}}}", r));
    EXPECT_EQ(logFile.contents(), std::string(kUndecodableListLabel) + " " + c.logged + "\n")
        << c.raw.substr(0, 60);
  }
}

TEST(TolerantTest, ListMembersInReplies) {
  ComponentList got;
  // Duplicate keys: the later value replaces the earlier list.
  ASSERT_EQ(readComponent(R"("CompStat": [1, 2], "CompStat": 3)", got), std::nullopt);
  EXPECT_EQ(got.CompStat, (intarray{3}));
  ASSERT_EQ(readComponent(R"("NfyComp": [{}, {}], "NfyComp": [{"Time": 5}])", got), std::nullopt);
  ASSERT_EQ(got.NfyComp.size(), 1u);
  EXPECT_EQ(got.NfyComp[0].Time, 5);

  Info r;
  ASSERT_FALSE(decode<Info>(R"({"data": {"CounterInfo": {"Conv": []}}})", r));
  EXPECT_TRUE(r.Data.CounterInfo.Conv.empty());
  EXPECT_TRUE(r.Data.CounterInfo.SendRec.empty());
}

}  // namespace

}  // namespace tallowbright
