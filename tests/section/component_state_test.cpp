/*
 * Checks how a component's state text, status text and Checkmk level follow from its own codes,
 * its Run flag and its notifications, and how printComponentState and printPseudoStarterComponent
 * write the COMPONENT line. The helpers nfy and comp build the records. Each table row is passed
 * to getCompState, getComponentStatusText and checkCompStat. The line tests append several
 * components to one shared string, in call order.
 */
#include "agent/section/component_state.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowbright {

namespace {

// The name parts are joined with dots when the status text lists this notification, and only the
// first part is tested for emptiness.
NfyComp nfy(int64_t code, stringarray names, std::string text) {
  NfyComp n;
  n.CompStat = code;
  n.CompName = std::move(names);
  n.StatText = std::move(text);
  return n;
}

// Every component built here is named Comp; only the line tests need a real name, and they set it
// afterwards.
ComponentList comp(bool run, intarray codes, NfyCompArray notes = {}) {
  ComponentList c;
  c.Name = "Comp";
  c.Run = run;
  c.CompStat = std::move(codes);
  c.NfyComp = std::move(notes);
  return c;
}

// Codes 0 and 1 map to level 2; 2, 3 and 8 map to 0; the other codes up to 10 map to 1. Any code
// outside 0 to 10, including both int64 extremes, gives an empty description and level 2.
TEST(ComponentStateTest, StateCodeTable) {
  const struct {
    int64_t code;
    const char* text;
    int level;
  } cases[] = {
      {0, "Error", 2},      {1, "Temporary Error", 2}, {2, "Ready", 0},       {3, "Busy", 0},
      {4, "Deleted", 1},    {5, "Pause", 1},           {6, "Drain Alert", 1}, {7, "Drained", 1},
      {8, "Drain Exit", 0}, {9, "Stopped", 1},         {10, "Unknown", 1},    {11, "", 2},
      {-1, "", 2},          {INT64_MIN, "", 2},        {INT64_MAX, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(getCompStatDescription(c.code), std::string_view(c.text));
    EXPECT_EQ(getCheckMKStatusLevel(c.code), c.level);
  }
}

// stateText is the description of the code that getCompState picks, so an unknown code shows up as
// an empty string.
struct Case {
  const char* what;
  ComponentList component;
  const char* stateText;
  const char* statusText;
  int level;
};

TEST(ComponentStateTest, StateStatusTextAndLevel) {
  // A single own code sets both state and level. With no own code, the state is the first
  // notification whose code is neither 0 nor 2, or Ready if there is none, and the level is that
  // of the first notification whose level is not 0. For example, codes 3, 5, 0 give Busy from 3
  // and level 1 from 5. Code 8, whether own or notified, gives level 2 only while Run is true.
  const Case cases[] = {
      {"nothing reported", comp(false, {}), "Ready", "", 0},
      {"drain exit, running", comp(true, {8}), "Drain Exit", "", 2},
      {"drain exit, not running", comp(false, {8}), "Drain Exit", "", 0},
      {"running, notification in drain exit", comp(true, {2}, {nfy(8, {"A"}, "draining")}), "Ready",
       " draining", 2},
      {"not running, notification in drain exit", comp(false, {2}, {nfy(8, {"A"}, "draining")}),
       "Ready", " draining", 0},
      {"two own codes count for drain exit only", comp(true, {3, 8}), "Ready", "", 2},
      {"two own codes", comp(false, {3, 4}), "Ready", "", 0},
      {"one own code beats the notifications", comp(false, {4}, {nfy(0, {"A"}, "down")}), "Deleted",
       " down", 1},
      {"notifications 4 then 0", comp(false, {}, {nfy(4, {"A"}, "gone"), nfy(0, {"B"}, "err")}),
       "Deleted", R"( A: gone\nB: err\n)", 1},
      {"notifications 0 and 2", comp(false, {}, {nfy(0, {"A"}, "err"), nfy(2, {"B"}, "ok")}),
       "Ready", R"( A: err\n)", 2},
      {"state passes over 0, level does not",
       comp(false, {}, {nfy(0, {"A"}, "err"), nfy(9, {"B"}, "stopped")}), "Stopped",
       R"( A: err\nB: stopped\n)", 2},
      {"first not-OK notification, not the worst",
       comp(false, {}, {nfy(3, {"A"}, "busy"), nfy(5, {"B"}, "paused"), nfy(0, {"C"}, "err")}),
       "Busy", R"( A: busy\nB: paused\nC: err\n)", 1},
      {"unknown notification code", comp(false, {}, {nfy(12, {"A"}, "odd"), nfy(3, {}, "")}), "",
       R"( A: odd\n)", 2},
      {"own code 11", comp(false, {11}), "", "", 2},
      {"own code -1", comp(true, {-1}), "", "", 2},
      {"own code 10", comp(false, {10}), "Unknown", "", 1},
      {"lone notification with empty text", comp(false, {}, {nfy(3, {}, "")}), "Busy", " ", 0},
      {"lone notification is not tested at all", comp(false, {}, {nfy(2, {""}, "all fine")}),
       "Ready", " all fine", 0},
      {"names joined by dots", comp(false, {}, {nfy(3, {"A", "B"}, "x"), nfy(3, {"C"}, "y")}),
       "Busy", R"( A.B: x\nC: y\n)", 0},
      {"only the first name is tested",
       comp(false, {}, {nfy(3, {"A", "", "C"}, "x"), nfy(3, {}, "")}), "Busy", R"( A..C: x\n)", 0},
      {"all passed over",
       comp(false, {},
            {nfy(3, {}, "no name"), nfy(3, {"", "B"}, "empty first name"), nfy(3, {"C"}, ""),
             nfy(2, {"D"}, "ready")}),
       "Busy", "", 0},
      {"ready and nameless add nothing",
       comp(false, {}, {nfy(2, {"A"}, "ok"), nfy(4, {}, "lost"), nfy(4, {"B"}, "gone")}), "Deleted",
       R"( B: gone\n)", 1},
      {"leading line feeds then spaces removed",
       comp(false, {}, {nfy(3, {"\n\n  A"}, "x"), nfy(3, {"B"}, "y")}), "Busy", R"( A: x\nB: y\n)",
       0},
      {"inner line feeds stay for the section writer",
       comp(false, {}, {nfy(3, {"A"}, "x\ny"), nfy(3, {"B"}, "z")}), "Busy", " A: x\ny\\nB: z\\n",
       0},
  };
  // A status text starts with a space. A lone notification contributes its text unchecked. With
  // several, each notification that is not Ready and has a non-empty first name and a non-empty
  // text adds a name: text entry ended by a literal backslash-n. If no entry qualifies, the status
  // text is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(getCompStatDescription(getCompState(c.component)), std::string_view(c.stateText));
    EXPECT_EQ(getComponentStatusText(c.component), c.statusText);
    EXPECT_EQ(checkCompStat(c.component), c.level);
  }
}

// Fields are COMPONENT, name, the state in parentheses followed directly by the status text, and
// the level, joined by pipes. A pipe in the name is not escaped, so Fax|1 shifts the fields. Own
// code -1 gives empty parentheses and level 2.
TEST(ComponentStateTest, ComponentLine) {
  std::string out;
  ComponentList plain = comp(false, {});
  plain.Name = "FaxServer";
  printComponentState(out, plain);
  ComponentList several = comp(true, {3}, {nfy(3, {"Fax", "Line1"}, "busy"), nfy(4, {"Fax"}, "x")});
  several.Name = "Fax|1";  // "|" is written as received
  printComponentState(out, several);
  ComponentList lone = comp(false, {}, {nfy(3, {}, "")});
  lone.Name = "";
  printComponentState(out, lone);
  ComponentList odd = comp(false, {-1});
  odd.Name = "Odd";
  printComponentState(out, odd);
  EXPECT_EQ(out,
            "COMPONENT|FaxServer|(Ready)|0\n"
            "COMPONENT|Fax|1|(Busy) Fax.Line1: busy\\nFax: x\\n|0\n"
            "COMPONENT||(Busy) |0\n"
            "COMPONENT|Odd|()|2\n");
}

// Each CR and LF becomes one space, so the forged COMPONENT text stays inside the single line that
// Evil starts.
TEST(ComponentStateTest, LineBreaksInServerTextsBecomeSpaces) {
  std::string out;
  ComponentList c = comp(false, {}, {nfy(3, {"A"}, "one\r\ntwo")});
  c.Name = "Evil\nCOMPONENT|Forged|(Ready)|0\r";
  printComponentState(out, c);
  // Several notifications: trimming runs first, so a leading CR LF is not
  // trimmed and becomes two spaces; an inner line feed becomes one.
  ComponentList d =
      comp(false, {}, {nfy(3, {"\r\nB"}, "x\ny"), nfy(3, {"C"}, "<<<other_section>>>\n")});
  d.Name = "D";
  printComponentState(out, d);
  EXPECT_EQ(out,
            "COMPONENT|Evil COMPONENT|Forged|(Ready)|0 |(Busy) one  two|0\n"
            "COMPONENT|D|(Busy)   B: x y\\nC: <<<other_section>>> \\n|0\n");
}

// The starter line ignores UnexpectedStoppedComponents and the running count. It always shows
// Ready followed by a space, at level 0, and a default CounterInfo gives an empty name.
TEST(ComponentStateTest, StarterLineIsAlwaysReady) {
  CounterInfo cinfo;
  cinfo.Starter.Name = "Starter";
  cinfo.Starter.UnexpectedStoppedComponents = 5;
  cinfo.Starter.RunnningComponents = {.Value = 0, .Max = 9, .Min = 0};
  std::string out;
  printPseudoStarterComponent(out, cinfo);
  printPseudoStarterComponent(out, CounterInfo{});
  cinfo.Starter.Name = "Star\r\nter";
  printPseudoStarterComponent(out, cinfo);
  EXPECT_EQ(out,
            "COMPONENT|Starter|(Ready) |0\n"
            "COMPONENT||(Ready) |0\n"
            "COMPONENT|Star  ter|(Ready) |0\n");
}

}  // namespace

}  // namespace tallowbright
