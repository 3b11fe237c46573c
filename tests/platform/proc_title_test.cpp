#include "agent/platform/proc_title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallowbright {

namespace {

using namespace std::string_literals;

// Arguments laid out as the kernel lays them out: one NUL-ended string after
// the other, then the environment, which must never be written.
struct KernelArguments {
  explicit KernelArguments(const std::vector<std::string>& args) {
    for (const std::string& a : args) memory += a + '\0';
    argumentBytes = memory.size();
    memory += kEnvironment;
    size_t at = 0;
    for (const std::string& a : args) {
      argv.push_back(memory.data() + at);
      at += a.size() + 1;
    }
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  // What /proc/<pid>/cmdline would show.
  std::string cmdline() const { return memory.substr(0, argumentBytes); }
  std::string environment() const { return memory.substr(argumentBytes); }

  static inline const std::string kEnvironment = "HOME=/root\0PATH=/bin\0"s;
  std::string memory;
  size_t argumentBytes = 0;
  std::vector<char*> argv;
};

// The invocation name, then each word ended by a NUL, then NULs to `size`.
std::string shown(const std::vector<std::string>& words, size_t size) {
  std::string out;
  for (const std::string& w : words) out += w + '\0';
  out.resize(size, '\0');
  return out;
}

const std::vector<std::string> kSpecialAgent = {"tallowbright_suite_agent",
                                                "-special-agent",
                                                "-url",
                                                "gk.example.net",
                                                "-port",
                                                "3216",
                                                "-p",
                                                "secret-pw"};

TEST(ProcTitleTest, OptionsAreClearedAndOnlyTheNameShows) {
  KernelArguments k(kSpecialAgent);
  const std::vector<std::string> copy = copyArguments(k.argc(), k.argv.data());
  showInvocationNameOnly(k.argc(), k.argv.data());
  EXPECT_EQ(copy, kSpecialAgent);
  EXPECT_EQ(k.cmdline(), shown({"tallowbright_suite_agent"}, k.argumentBytes));
  EXPECT_EQ(k.environment(), KernelArguments::kEnvironment);
}

TEST(ProcTitleTest, WordsShowAsArgumentsAsFarAsTheyFit) {
  // The room after the name in the command line above.
  const size_t room = KernelArguments(kSpecialAgent).argumentBytes - kSpecialAgent[0].size() - 1;
  struct Case {
    const char* name;
    std::vector<std::string> words;
    size_t wantShown;
  } cases[] = {
      {"both fit", {"-special-agent", "gk.example.net:3216"}, 2},
      {"exactly the room", {"-special-agent", std::string(room - 16, 'a')}, 2},
      {"one byte too long", {"-special-agent", std::string(room - 15, 'a'), "x"}, 1},
      {"first too long", {std::string(room, 'a'), "x"}, 0},
      {"a NUL inside", {"-special-agent", "gk\0evil"s}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelArguments k(kSpecialAgent);
    showInvocationNameOnly(k.argc(), k.argv.data());
    EXPECT_EQ(showTitleWords(c.words), c.wantShown);
    std::vector<std::string> want = {"tallowbright_suite_agent"};
    want.insert(want.end(), c.words.begin(), c.words.begin() + c.wantShown);
    EXPECT_EQ(k.cmdline(), shown(want, k.argumentBytes));
    // The arguments still end with a NUL: the kernel does not read on.
    EXPECT_EQ(k.cmdline().back(), '\0');
    EXPECT_EQ(k.environment(), KernelArguments::kEnvironment);
  }
}

TEST(ProcTitleTest, NothingIsWrittenWithoutAClearedRoom) {
  // A lone invocation name leaves no room; a later title must not use the
  // room of an earlier command line.
  KernelArguments earlier(kSpecialAgent);
  showInvocationNameOnly(earlier.argc(), earlier.argv.data());
  KernelArguments alone({"tallowbright_suite_agent"});
  showInvocationNameOnly(alone.argc(), alone.argv.data());
  EXPECT_EQ(showTitleWords({"-special-agent", "gk:3216"}), 0u);
  EXPECT_EQ(earlier.cmdline(), shown({"tallowbright_suite_agent"}, earlier.argumentBytes));
  EXPECT_EQ(alone.memory, "tallowbright_suite_agent\0"s + KernelArguments::kEnvironment);
}

TEST(ProcTitleTest, ArgumentsOutsideTheKernelsLayoutAreLeftAlone) {
  // An argument that does not follow the one before is not ours to clear.
  KernelArguments k({"tallowbright_suite_agent", "-l"});
  std::string elsewhere = "-p\0secret-pw\0"s;
  char* argv[] = {k.argv[0], k.argv[1], elsewhere.data(), elsewhere.data() + 3, nullptr};
  showInvocationNameOnly(4, argv);
  EXPECT_EQ(elsewhere, "-p\0secret-pw\0"s);
  EXPECT_EQ(k.cmdline(), shown({"tallowbright_suite_agent"}, k.argumentBytes));
  EXPECT_EQ(showTitleWords({"-special-agent"}), 0u);  // 3 bytes of room: too small
  EXPECT_EQ(k.environment(), KernelArguments::kEnvironment);
}

}  // namespace

}  // namespace tallowbright
