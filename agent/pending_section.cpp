// Temporary link placeholder until the section writer lands; that work deletes this file.
#include "agent/section.h"
void printAgentSection(std::string&, const CounterInfo&, const ServerStatus&, const SystemInfo&,
                       const WallClock&) {}
