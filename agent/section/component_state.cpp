/*
 * Turns component state codes into readable texts and Checkmk levels, and appends COMPONENT lines.
 * A component with exactly one own code is judged by that code. Otherwise its notifications
 * decide, and the first one that qualifies wins. printComponentState joins the shown state, the
 * notification text and the level into one line. The starter line is fixed at Ready.
 */
#include "agent/section/component_state.h"

#include <algorithm>
#include <array>

#include "agent/section/section_text.h"

namespace tallowbright {

namespace {

// Both values are indices into kStates: 2 is Ready and 8 is Drain Exit.
constexpr int64_t kReady = 2;
constexpr int64_t kDrainExit = 8;

struct StateCode {
  std::string_view text;
  int level;
};

// Indexed by state code.
constexpr std::array<StateCode, 11> kStates = {{
    {"Error", 2},
    {"Temporary Error", 2},
    {"Ready", 0},
    {"Busy", 0},
    {"Deleted", 1},
    {"Pause", 1},
    {"Drain Alert", 1},
    {"Drained", 1},
    {"Drain Exit", 0},  // a running component stuck here is critical: see checkCompStat
    {"Stopped", 1},
    {"Unknown", 1},
}};

// A negative code, or one of 11 and above, gets an empty text and level 2.
bool known(int64_t code) {
  return code >= 0 && code < static_cast<int64_t>(kStates.size());
}

}  // namespace

std::string_view getCompStatDescription(int64_t enumvalue) {
  return known(enumvalue) ? kStates[enumvalue].text : std::string_view();
}

int getCheckMKStatusLevel(int64_t enumvalue) {
  return known(enumvalue) ? kStates[enumvalue].level : 2;
}

// An empty CompStat also falls through to the notifications. For example, own codes {2,5} with
// notification codes 0 and 5 give 5 (Pause); with no qualifying notification the result is Ready.
int64_t getCompState(const ComponentList& component) {
  if (component.CompStat.size() == 1) return component.CompStat.front();
  // Several own codes are ambiguous: the notifications decide. Error (0) is
  // passed over here although it still raises the level.
  for (const NfyComp& n : component.NfyComp) {
    if (n.CompStat != 0 && n.CompStat != kReady) return n.CompStat;
  }
  return kReady;
}

int checkCompStat(const ComponentList& component) {
  // For a running component, Drain Exit among its own codes or in any notification gives level 2,
  // although the table gives that code 0.
  if (component.Run) {
    const bool ownDrainExit =
        std::ranges::find(component.CompStat, kDrainExit) != component.CompStat.end();
    const bool nfyDrainExit = std::ranges::any_of(
        component.NfyComp, [](const NfyComp& n) { return n.CompStat == kDrainExit; });
    if (ownDrainExit || nfyDrainExit) return 2;
  }
  // For example, notification codes 2, 4, 0 in that order give 1: Ready is skipped and Deleted
  // returns before the Error entry is reached.
  if (component.CompStat.size() == 1) return getCheckMKStatusLevel(component.CompStat.front());
  // The first notification that is not OK decides, not the worst one.
  for (const NfyComp& n : component.NfyComp) {
    if (const int level = getCheckMKStatusLevel(n.CompStat); level != 0) return level;
  }
  return 0;
}

std::string getComponentStatusText(const ComponentList& component) {
  const NfyCompArray& nfy = component.NfyComp;
  if (nfy.empty()) return {};
  // A single notification's text is used as it stands, even when it is Ready or empty; an empty
  // text gives a lone space.
  if (nfy.size() == 1) return " " + nfy.front().StatText;

  std::string text;
  for (const NfyComp& n : nfy) {
    if (n.CompName.empty() || n.CompName.front().empty() || n.StatText.empty() ||
        n.CompStat == kReady) {
      continue;
    }
    // Name parts are joined with dots: {"srv","fax"} gives "srv.fax: <text>" followed by the
    // two-character pair.
    for (size_t i = 0; i < n.CompName.size(); ++i) {
      if (i > 0) text += '.';
      text += n.CompName[i];
    }
    text += ": ";
    text += n.StatText;
    text += "\\n";  // backslash and n: the check splits entries on this pair
  }

  std::string_view t = text;
  const auto strip = [&t](char c) {
    const size_t first = t.find_first_not_of(c);
    if (first == std::string_view::npos) {
      t = {};
      return;
    }
    t = t.substr(first, t.find_last_not_of(c) - first + 1);
  };
  // Trims real line feeds and then blanks at both ends; the backslash-n separator pairs are not
  // trimmed.
  strip('\n');
  strip(' ');
  if (t.empty()) return {};
  std::string result(1, ' ');
  result += t;
  return result;
}

void printComponentState(std::string& out, const ComponentList& component) {
  out += "COMPONENT|";
  appendOneLine(out, component.Name);
  out += "|(";
  out += getCompStatDescription(getCompState(component));
  out += ')';
  // appendOneLine turns line feeds into blanks and cuts server text to the field limit.
  appendOneLine(out, getComponentStatusText(component));
  out += '|';
  appendInt(out, checkCompStat(component));
  out += '\n';
}

void printPseudoStarterComponent(std::string& out, const CounterInfo& cinfo) {
  out += "COMPONENT|";
  appendOneLine(out, cinfo.Starter.Name);
  // The starter always shows Ready at level 0, with the same space after ")" that a status text
  // would have.
  out += "|(Ready) |0\n";
}

}  // namespace tallowbright
