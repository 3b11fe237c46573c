#pragma once
// The run sequence: title, options, log, login, three queries, section, logout.
// Returns the exit status (the option parser may end the process itself).
int runAgent(int argc, char** argv);
