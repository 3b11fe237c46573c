#pragma once
// The run sequence: title, options, log, login, three queries, section, logout.
// Returns the exit status; help and rejected command lines return 0 and 2.
#include <string>
#include <vector>

int runAgent(int argc, char** argv);

// The run after the process title is set, on the program's own copy of the
// arguments (invocation name first). The section goes to `outFd`; the parser's
// messages and the usage text go to `errFd`. Returns the exit status.
int runWithArguments(const std::vector<std::string>& args, int outFd = 1, int errFd = 2);
