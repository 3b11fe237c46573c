#pragma once
// COMPONENT lines for the configured components and the starter: a readable
// state, the notification texts and the Checkmk status level (0 OK, 1 WARN, 2 CRIT).
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/records/reply_records.h"

namespace tallowbright {

// The readable text of a state code; empty for codes outside 0..10.
std::string_view getCompStatDescription(int64_t enumvalue);
// The status level of a state code on its own; 2 for codes outside 0..10.
int getCheckMKStatusLevel(int64_t enumvalue);

// The state code shown for a component.
int64_t getCompState(const ComponentList& component);
// The status level of a component.
int checkCompStat(const ComponentList& component);
// The status text of a component: empty, or one space followed by the text.
std::string getComponentStatusText(const ComponentList& component);

// Appends "COMPONENT|<name>|(<state text>)<status text>|<level>".
void printComponentState(std::string& out, const ComponentList& component);
// Appends the fixed starter line "COMPONENT|<starter name>|(Ready) |0".
void printPseudoStarterComponent(std::string& out, const CounterInfo& cinfo);

}  // namespace tallowbright
