#pragma once
// Hides the options from process listings: /proc/<pid>/cmdline then shows the
// invocation name alone. The environment is left as it is.
#include <string>
#include <vector>

// The arguments as the program's own copy; take it before hiding them.
std::vector<std::string> copyArguments(int argc, char** argv);

// Overwrites the argument memory after the invocation name with NUL bytes.
// Only the stretch that is contiguous with argv[0] is touched.
void showInvocationNameOnly(int argc, char** argv);
