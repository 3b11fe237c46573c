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

// The syntax itself is integer_syntax's (its tests hold the forms); here its
// two faults become the option parser's texts.
TEST(ParseFlagIntegerTest, FaultsBecomeTheFlagTexts) {
  struct Case {
    const char* text;
    int64_t value;
    const char* error;
  };
  const Case cases[] = {
      {"0x_1F", 31, "<nil>"},
      {"-9223372036854775808", INT64_MIN, "<nil>"},
      {"", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"08", 0, "parse error"},
      {"9223372036854775808", 0, "value out of range"},
      {"99999999999999999999999x", 0, "value out of range"},
  };
  for (const Case& c : cases) {
    Result<int64_t> r = parseFlagInteger(c.text);
    EXPECT_EQ(errorText(r.error), c.error) << '"' << c.text << '"';
    if (!r.error) {
      EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    }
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
