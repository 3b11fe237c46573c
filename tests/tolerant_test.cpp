#include "agent/tolerant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/decode.h"
#include "tests/temp_log.h"

namespace {

using namespace std::string_literals;

// --- intarray ----------------------------------------------------------------

TEST(TolerantTest, IntArray) {
  struct Case {
    std::string raw;
    Error error;
    intarray want;  // the list afterwards; it starts as {42}
  };
  const intarray start{42};
  std::vector<Case> cases = {
      {"7", std::nullopt, {7}},
      {"[2, 9]", std::nullopt, {2, 9}},
      {"[]", std::nullopt, {}},
      {"null", std::nullopt, {0}},
      {"[null, 3]", std::nullopt, {0, 3}},
      {"-9223372036854775808", std::nullopt, {INT64_MIN}},
      {"", std::nullopt, start},
      {"\"7\"", "cannot read a string into intarray (integer)", start},
      {"1.5", "cannot read the number 1.5 into intarray (integer)", start},
      {"1e3", "cannot read the number 1e3 into intarray (integer)", start},
      {"true", "cannot read a boolean into intarray (integer)", start},
      {"{}", "cannot read an object into intarray (integer)", start},
      {"9223372036854775808", "cannot read the number 9223372036854775808 into intarray (integer)",
       start},
      {"[1, 1.5]", "cannot read the number 1.5 into an element of intarray (integer)", start},
      {"[\"a\"]", "cannot read a string into an element of intarray (integer)", start},
      {"[1", "unexpected end of JSON input", start},
  };
  for (const Case& c : cases) {
    intarray a = start;
    EXPECT_EQ(unmarshalJSON(c.raw, a), c.error) << c.raw;
    EXPECT_EQ(a, c.want) << c.raw;
  }
}

// --- stringarray -------------------------------------------------------------

TEST(TolerantTest, StringArray) {
  struct Case {
    std::string raw;
    Error error;
    stringarray want;  // the list afterwards; it starts as {"keep"}
  };
  const stringarray start{"keep"};
  std::vector<Case> cases = {
      {"\"CTRL\"", std::nullopt, {"CTRL"}},
      {"\"a\\u00e9\\n\"", std::nullopt, {"a\xC3\xA9\n"}},
      {"[\"a\", \"b\"]", std::nullopt, {"a", "b"}},
      {"[null, \"x\"]", std::nullopt, {"", "x"}},
      {"[]", std::nullopt, {}},
      {"null", std::nullopt, start},
      {"3", std::nullopt, start},
      {"false", std::nullopt, start},
      {"{}", std::nullopt, start},
      {"{\"a\": 1}", std::nullopt, start},
      {"", std::nullopt, start},
      {"[\"a\", 3]", "cannot read the number 3 into an element of stringarray (string)", start},
      {"[\"a\", {}]", "cannot read an object into an element of stringarray (string)", start},
      {"[\"a\"", "unexpected end of JSON input", start},
  };
  for (const Case& c : cases) {
    stringarray a = start;
    EXPECT_EQ(unmarshalJSON(c.raw, a), c.error) << c.raw;
    EXPECT_EQ(a, c.want) << c.raw;
  }
}

// --- Record lists --------------------------------------------------------------

TEST(TolerantTest, ObjectToArrayAddsOnlyTheBrackets) {
  EXPECT_EQ(jsonObjectToArray("{\"Name\": \"X\"}"), "[{\"Name\": \"X\"}]");
  EXPECT_EQ(jsonObjectToArray(" {}\n"), "[ {}\n]");
  EXPECT_EQ(jsonObjectToArray(""), "[]");
}

TEST(TolerantTest, RecordListsReadArraysAndSingleObjects) {
  TempLog logFile;
  ComponentArray a;
  ASSERT_EQ(unmarshalJSON("{\"Name\": \"X\", \"ActiveJobs\": {\"Value\": 4}}", a), std::nullopt);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Name, "X");
  EXPECT_EQ(a[0].ActiveJobs.Value, 4);

  ASSERT_EQ(unmarshalJSON("[]", a), std::nullopt);
  EXPECT_TRUE(a.empty());

  ASSERT_EQ(unmarshalJSON("[null]", a), std::nullopt);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Name, "");

  SendRecArray s;
  ASSERT_EQ(unmarshalJSON(
                "[{\"Name\": \"A\", \"fax\": {\"out\": {\"Name\": \"o\"}}}, {\"Name\": \"B\"}]", s),
            std::nullopt);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Fax.Out.Name, "o");
  EXPECT_EQ(s[1].Name, "B");

  NfyCompArray n;
  ASSERT_EQ(unmarshalJSON("{\"CompName\": \"CTRL\", \"CompStat\": 3}", n), std::nullopt);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].CompName, (stringarray{"CTRL"}));
  EXPECT_EQ(n[0].CompStat, 3);
  EXPECT_EQ(logFile.contents(), "");
}

// The object form reads exactly as the same object inside brackets.
TEST(TolerantTest, SingleObjectReadsLikeTheArrayOfIt) {
  const std::string obj =
      R"({"CompName": ["a", "b"], "CompStat": 2, "Time": 9, "HostAddr": "h", "StatText": "t"})";
  NfyCompArray viaObject, viaArray;
  ASSERT_EQ(unmarshalUnion(obj, viaObject), std::nullopt);
  ASSERT_EQ(unmarshalUnion(jsonObjectToArray(obj), viaArray), std::nullopt);
  ASSERT_EQ(viaObject.size(), 1u);
  ASSERT_EQ(viaArray.size(), 1u);
  EXPECT_EQ(viaObject[0].CompName, viaArray[0].CompName);
  EXPECT_EQ(viaObject[0].Time, viaArray[0].Time);
  EXPECT_EQ(viaObject[0].StatText, viaArray[0].StatText);

  const std::string bad = R"({"CompStat": "x"})";
  EXPECT_EQ(unmarshalUnion(bad, viaObject), unmarshalUnion(jsonObjectToArray(bad), viaArray));
}

struct FailCase {
  std::string raw;
  std::string error;
};

// Failures go to the diagnostic log as one line holding the raw text; standard
// output, which carries the agent section, stays empty.
template <class List>
void expectLoggedFailure(const FailCase& c) {
  TempLog logFile;
  List list;
  testing::internal::CaptureStdout();
  Error e = unmarshalJSON(c.raw, list);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(e, Error(c.error)) << c.raw;
  EXPECT_EQ(out, "") << c.raw;
  EXPECT_EQ(logFile.contents(), std::string(kUndecodableListLabel) + " " + c.raw + "\n");
}

TEST(TolerantTest, UnionErrorsAreLoggedNotPrinted) {
  expectLoggedFailure<ComponentArray>({"null", "union does not contain null"});
  expectLoggedFailure<NfyCompArray>({"\"down\"", "union does not contain string"});
  expectLoggedFailure<SendRecArray>({"0", "union does not contain number"});
  expectLoggedFailure<SendRecArray>({"-1.5e3", "union does not contain number"});
  expectLoggedFailure<ComponentArray>({"true", "union does not contain bool"});
  expectLoggedFailure<ComponentArray>({"false", "union does not contain bool"});
  expectLoggedFailure<ComponentArray>(
      {"[1]", "cannot read the number 1 into an element of ComponentArray (record)"});
  expectLoggedFailure<ComponentArray>(
      {"[{\"Name\": 5}]", "cannot read the number 5 into Component.Name (string)"});
  expectLoggedFailure<ComponentArray>(
      {"{\"Active\": \"yes\"}", "cannot read a string into Component.Active (integer)"});
  expectLoggedFailure<NfyCompArray>(
      {"[{\"CompName\": [\"a\", 3]}]",
       "cannot read the number 3 into an element of stringarray (string)"});
}

TEST(TolerantTest, UnionTokenizerErrors) {
  ComponentArray a;
  EXPECT_EQ(unmarshalUnion("", a), Error("unexpected end of JSON input"));
  EXPECT_EQ(unmarshalUnion("nul", a), Error("unexpected end of JSON input"));
  EXPECT_EQ(unmarshalUnion("]", a),
            Error("invalid character ']' looking for beginning of value at offset 0"));
  // Only the first token decides for the union errors.
  EXPECT_EQ(unmarshalUnion("null, garbage", a), Error("union does not contain null"));
  EXPECT_TRUE(unmarshalUnion("[{}", a));
}

// --- The same through a whole reply -----------------------------------------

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
      {R"("InOut": true)", "union does not contain bool", "true"},
      {R"("InOut": "x")", "union does not contain string", "\"x\""},
      // A raw value over several lines stays on one log line, its line breaks escaped.
      {"\"Conv\": [\n  {\"Name\": \"A\"},\n  {\"Name\": 1}\n]",
       "cannot read the number 1 into Component.Name (string)",
       "[\\n  {\"Name\": \"A\"},\\n  {\"Name\": 1}\\n]"},
      {R"("SendRec": [{"fax": {"in": {"Calls": 1.5}}}])",
       "cannot read the number 1.5 into Component.Calls (integer)",
       R"([{"fax": {"in": {"Calls": 1.5}}}])"},
  };
  for (const ReplyCase& c : cases) {
    TempLog logFile;
    testing::internal::CaptureStdout();
    Info r;
    Error e = decodeInfo(R"({"data": {"CounterInfo": {)" + c.member + "}}}", r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.member;
    EXPECT_EQ(e, Error(c.error)) << c.member;
    EXPECT_EQ(logFile.contents(), std::string(kUndecodableListLabel) + " " + c.logged + "\n");
  }
}

TEST(TolerantTest, ServerStatusListMembers) {
  std::vector<ReplyCase> cases = {
      {R"("CompStat": "7")", "cannot read a string into intarray (integer)", ""},
      {R"("CompStat": 1.5)", "cannot read the number 1.5 into intarray (integer)", ""},
      {R"("CompStat": true)", "cannot read a boolean into intarray (integer)", ""},
      {R"("CompStat": {})", "cannot read an object into intarray (integer)", ""},
      {R"("NfyComp": "down")", "union does not contain string", "\"down\""},
      {R"("NfyComp": [{"CompName": ["a", 3]}])",
       "cannot read the number 3 into an element of stringarray (string)",
       R"([{"CompName": ["a", 3]}])"},
  };
  for (const ReplyCase& c : cases) {
    TempLog logFile;
    testing::internal::CaptureStdout();
    ServerStatus r;
    Error e = decodeServerStatus(R"({"Response": {"ComponentList": [{)" + c.member + "}]}}", r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.member;
    EXPECT_EQ(e, Error(c.error)) << c.member;
    std::string want =
        c.logged.empty() ? "" : std::string(kUndecodableListLabel) + " " + c.logged + "\n";
    EXPECT_EQ(logFile.contents(), want) << c.member;
  }
}

TEST(TolerantTest, ListMembersInReplies) {
  auto status = [](const std::string& members) {
    ServerStatus r;
    Error e = decodeServerStatus(R"({"Response": {"ComponentList": [{)" + members + "}]}}", r);
    EXPECT_FALSE(e) << members << ": " << *e;
    return r.Response.ComponentList.at(0);
  };
  EXPECT_EQ(status(R"("CompStat": 7)").CompStat, (intarray{7}));
  EXPECT_EQ(status(R"("CompStat": [2, 9])").CompStat, (intarray{2, 9}));
  EXPECT_EQ(status(R"("CompStat": [])").CompStat, (intarray{}));
  EXPECT_EQ(status(R"("CompStat": null)").CompStat, (intarray{0}));
  EXPECT_EQ(status(R"("NfyComp": {"CompName": "CTRL"})").NfyComp.at(0).CompName,
            (stringarray{"CTRL"}));
  for (const std::string& v : {"null"s, "3"s, "false"s, "{}"s}) {
    EXPECT_TRUE(status(R"("NfyComp": [{"CompName": )" + v + "}]").NfyComp.at(0).CompName.empty())
        << v;
  }
  // Duplicate keys: the later value replaces the earlier list.
  EXPECT_EQ(status(R"("CompStat": [1, 2], "CompStat": 3)").CompStat, (intarray{3}));

  Info r;
  ASSERT_FALSE(
      decodeInfo(R"({"data": {"CounterInfo": {"Conv": {"Name": "X"}, "InOut": [null]}}})", r));
  ASSERT_EQ(r.Data.CounterInfo.Conv.size(), 1u);
  EXPECT_EQ(r.Data.CounterInfo.Conv[0].Name, "X");
  ASSERT_EQ(r.Data.CounterInfo.InOut.size(), 1u);
  EXPECT_EQ(r.Data.CounterInfo.InOut[0].Name, "");
  EXPECT_TRUE(r.Data.CounterInfo.SendRec.empty());
}

}  // namespace
