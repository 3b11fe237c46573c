#pragma once
// Hides the options from process listings: /proc/<pid>/cmdline then shows the
// invocation name alone, or with a few words of the program's choosing. The
// environment is left as it is.
#include <string>
#include <vector>

namespace tallowbright {

// The arguments as the program's own copy; take it before hiding them.
std::vector<std::string> copyArguments(int argc, char** argv);

// Overwrites the argument memory after the invocation name with NUL bytes.
// Only the stretch that is contiguous with argv[0] is touched; it is kept as
// the room showTitleWords may write to later.
void showInvocationNameOnly(int argc, char** argv);

// Shows `words` after the invocation name, each as an argument of its own, in
// the room the arguments left: as many whole words as fit, the rest left out.
// Returns how many were shown; 0 before showInvocationNameOnly cleared a room.
size_t showTitleWords(const std::vector<std::string>& words);

}  // namespace tallowbright
