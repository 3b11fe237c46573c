#include "agent/platform/proc_title.h"

#include <cstring>

std::vector<std::string> copyArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

void showInvocationNameOnly(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[0] == nullptr) return;
  // The kernel lays the arguments out one after the other, each ended by a NUL.
  // Clear only while that holds, so memory that is not ours is never written.
  char* start = argv[0] + std::strlen(argv[0]) + 1;
  char* end = start;
  for (int i = 1; i < argc && argv[i] == end; ++i) end = argv[i] + std::strlen(argv[i]) + 1;
  std::memset(start, 0, static_cast<size_t>(end - start));
}
