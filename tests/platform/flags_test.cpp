#include "agent/platform/flags.h"

#include <gtest/gtest.h>

#include <climits>

namespace tallowbright {

namespace {

// A record of its own, so the parser is checked apart from the agent's options.
struct Settings {
  std::string text;
  int64_t number = 0;
  bool on = false;
};

std::vector<Flag> bind(Settings& s) {
  return {{"text", "a text", &s.text}, {"n", "a number", &s.number}, {"on", "a switch", &s.on}};
}

TEST(ParseFlagIntegerTest, ReadsEveryBaseAndUnderscoreForm) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"42", 42},
      {"+7", 7},
      {"-5", -5},
      {"0x10", 16},
      {"0X1f", 31},
      {"0x_1F", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"017", 15},
      {"0_17", 15},
      {"0b101", 5},
      {"0B1_0", 2},
      {"1_000", 1000},
      {"1_000_000", 1000000},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = parseFlagInteger(c.text);
    EXPECT_FALSE(r.error) << c.text << ": " << errorText(r.error);
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

TEST(ParseFlagIntegerTest, TellsParseErrorsFromRangeErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "parse error"},
      {"+", "parse error"},
      {"-", "parse error"},
      {"--5", "parse error"},
      {"1__0", "parse error"},
      {"_1", "parse error"},
      {"1_", "parse error"},
      {"0x", "parse error"},
      {"0b", "parse error"},
      {"08", "parse error"},
      {"0b102", "parse error"},
      {"1e3", "parse error"},
      {" 1", "parse error"},
      {"1 ", "parse error"},
      {"80.5", "parse error"},
      {"abc", "parse error"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"18446744073709551616", "value out of range"},
      {"0x8000000000000000", "value out of range"},
      {"99999999999999999999999", "value out of range"},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = parseFlagInteger(c.text);
    EXPECT_EQ(errorText(r.error), c.error) << '"' << c.text << '"';
    EXPECT_EQ(r.error.isOutOfRange(), *r.error == "value out of range") << '"' << c.text << '"';
  }
}

TEST(ParseTruthValueTest, AcceptsExactlyTheTwelveForms) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_EQ(parseTruthValue(t), true);
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"})
    EXPECT_EQ(parseTruthValue(f), false);
  for (const char* bad : {"", "yes", "on", "tRUE", "2", " true", "maybe"})
    EXPECT_EQ(parseTruthValue(bad), std::nullopt) << bad;
}

TEST(ParseFlagsTest, ValueFormsReachTheBoundFields) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    int64_t number;
    bool on;
  };
  const Case cases[] = {
      {{}, "", 0, false},
      {{"-text", "abc"}, "abc", 0, false},
      {{"-text=abc"}, "abc", 0, false},
      {{"--text=abc"}, "abc", 0, false},
      {{"--text", "abc"}, "abc", 0, false},
      {{"-text="}, "", 0, false},
      {{"-text=a=b"}, "a=b", 0, false},
      {{"-text", "-on"}, "-on", 0, false},  // the next argument is the value, hyphen or not
      {{"-text", ""}, "", 0, false},
      {{"-n", "-5"}, "", -5, false},
      {{"-n=0x10"}, "", 16, false},
      {{"-n", "010"}, "", 8, false},
      {{"-on"}, "", 0, true},
      {{"--on"}, "", 0, true},
      {{"-on=T"}, "", 0, true},
      {{"-on", "-on=false"}, "", 0, false},
      {{"-n", "1", "-n", "2"}, "", 2, false},  // last occurrence wins
      {{"-text", "a", "-text=b"}, "b", 0, false},
      // Reading stops at a non-option, at "-" alone and after "--".
      {{"-text", "a", "rest", "-n", "3"}, "a", 0, false},
      {{"-on", "false", "-n", "3"}, "", 0, true},
      {{"-", "-n", "3"}, "", 0, false},
      {{"--", "-n", "3"}, "", 0, false},
      {{"-n", "3", "--", "-x"}, "", 3, false},
      {{"-n", "3", "-", "-x"}, "", 3, false},
  };
  for (const Case& c : cases) {
    Settings s;
    FlagParse r = parseFlags(bind(s), c.args);
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.outcome, FlagOutcome::Accepted) << shown << ": " << r.message;
    EXPECT_EQ(s.text, c.text) << shown;
    EXPECT_EQ(s.number, c.number) << shown;
    EXPECT_EQ(s.on, c.on) << shown;
  }
}

// Only options the command line set count as given, also when set to the
// value a field already holds; nothing after the end of reading counts, and
// everything from there on is handed back, "--" left out.
TEST(ParseFlagsTest, GivenNamesWhatTheCommandLineSetAndRestHoldsTheOthers) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> given;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"-text", ""}, {"text"}, {}},
      {{"-n=0"}, {"n"}, {}},
      {{"-on=false"}, {"on"}, {}},
      {{"--on", "-n", "1", "-on"}, {"on", "n"}, {}},
      {{"-text", "-on"}, {"text"}, {}},
      {{"-n", "1", "rest", "-on"}, {"n"}, {"rest", "-on"}},
      {{"--", "-on"}, {}, {"-on"}},
      {{"-on", "--"}, {"on"}, {}},
      {{"-on", "-", "x"}, {"on"}, {"-", "x"}},
      {{"-on", "", "-n", "1"}, {"on"}, {"", "-n", "1"}},
      {{"-text", "--", "--", "x"}, {"text"}, {"x"}},  // "--" as a value, then the end
  };
  for (const Case& c : cases) {
    Settings s;
    FlagParse r = parseFlags(bind(s), c.args);
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.outcome, FlagOutcome::Accepted) << shown;
    EXPECT_EQ(r.given, c.given) << shown;
    EXPECT_EQ(r.rest, c.rest) << shown;
  }
}

TEST(ParseFlagsTest, RejectsWithTheExactMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--xyz=1"}, "flag provided but not defined: -xyz"},
      {{"-n", "1", "-nope=a=b"}, "flag provided but not defined: -nope"},
      {{"-Text", "a"}, "flag provided but not defined: -Text"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      {{"-text"}, "flag needs an argument: -text"},
      {{"-on", "-n"}, "flag needs an argument: -n"},
      {{"-n", "abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n=1__0"}, "invalid value \"1__0\" for flag -n: parse error"},
      {{"-n", "_1"}, "invalid value \"_1\" for flag -n: parse error"},
      {{"-n", ""}, "invalid value \"\" for flag -n: parse error"},
      {{"-n", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -n: value out of range"},
      {{"-n", "\t\"1\\"}, "invalid value \"\\t\\\"1\\\\\" for flag -n: parse error"},
      {{"-on=maybe"}, "invalid boolean value \"maybe\" for -on: parse error"},
      {{"-on="}, "invalid boolean value \"\" for -on: parse error"},
      {{"--on=yes\n"}, "invalid boolean value \"yes\\n\" for -on: parse error"},
  };
  for (const Case& c : cases) {
    Settings s;
    FlagParse r = parseFlags(bind(s), c.args);
    EXPECT_EQ(r.outcome, FlagOutcome::Rejected) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
}

TEST(ParseFlagsTest, HelpNamesAskForHelpUnlessDefinedOrAfterTheEnd) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-h=1"}, {"-n", "1", "-help"}}) {
    Settings s;
    EXPECT_EQ(parseFlags(bind(s), args).outcome, FlagOutcome::Help) << args.back();
  }
  Settings s;
  EXPECT_EQ(parseFlags(bind(s), {"--", "-h"}).outcome, FlagOutcome::Accepted);
  EXPECT_EQ(parseFlags(bind(s), {"-x", "-h"}).outcome, FlagOutcome::Rejected);
  // A program that defines -h itself gets its option, not help.
  bool h = false;
  std::vector<Flag> own = {{"h", "own", &h}};
  EXPECT_EQ(parseFlags(own, {"-h"}).outcome, FlagOutcome::Accepted);
  EXPECT_TRUE(h);
}

TEST(FlagUsageTest, SortsByNameAndAlignsHelp) {
  Settings s;
  std::vector<Flag> flags = bind(s);
  flags.push_back({"z", "two\nlines", &s.on});
  flags.push_back({"ab", "short name, long entry", &s.on});
  EXPECT_EQ(flagUsage("prog", flags),
            "Usage of prog:\n"
            "  -ab\n    \tshort name, long entry\n"
            "  -n int\n    \ta number\n"
            "  -on\n    \ta switch\n"
            "  -text string\n    \ta text\n"
            "  -z\ttwo\n    \tlines\n");
}

}  // namespace

}  // namespace tallowbright
