#include "agent/platform/proc_title.h"

#include <cstring>

namespace tallowbright {

namespace {

// The argument memory after the invocation name, cleared by
// showInvocationNameOnly; its last byte always stays NUL, so that the kernel
// reads it as arguments and not as a title running on into the environment.
char* roomStart = nullptr;
size_t roomSize = 0;

}  // namespace

std::vector<std::string> copyArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

void showInvocationNameOnly(int argc, char** argv) {
  roomStart = nullptr;
  roomSize = 0;
  if (argc < 2 || argv == nullptr || argv[0] == nullptr) return;
  // The kernel lays the arguments out one after the other, each ended by a NUL.
  // Clear only while that holds, so memory that is not ours is never written.
  char* start = argv[0] + std::strlen(argv[0]) + 1;
  char* end = start;
  for (int i = 1; i < argc && argv[i] == end; ++i) end = argv[i] + std::strlen(argv[i]) + 1;
  std::memset(start, 0, static_cast<size_t>(end - start));
  roomStart = start;
  roomSize = static_cast<size_t>(end - start);
}

size_t showTitleWords(const std::vector<std::string>& words) {
  if (roomStart == nullptr) return 0;
  std::memset(roomStart, 0, roomSize);
  size_t used = 0, shown = 0;
  for (const std::string& word : words) {
    // A word with a NUL would read as two; one that does not fit ends the title.
    if (word.find('\0') != std::string::npos || used + word.size() + 1 > roomSize) break;
    std::memcpy(roomStart + used, word.data(), word.size());
    used += word.size() + 1;
    ++shown;
  }
  return shown;
}

}  // namespace tallowbright
