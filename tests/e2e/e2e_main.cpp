// The end-to-end tests' main: the fixed paths become private to this process
// before any test runs. Where that is not possible, every test is skipped:
// each runs the real program, which writes to them.
#include <gtest/gtest.h>

#include "tests/e2e/fixed_paths.h"

using namespace tallowbright;

namespace {

class PrivateFixedPaths : public ::testing::Environment {
 public:
  void SetUp() override {
    const e2e::FixedPathIsolation& s = e2e::fixedPathIsolation();
    if (!s.isolated)
      GTEST_SKIP() << "the fixed paths cannot be made private to the tests (" << s.reason
                   << "); the host's are never used in their place";
  }
};

}  // namespace

int main(int argc, char** argv) {
  // First: only a process without threads may enter a mount namespace.
  e2e::isolateFixedPaths();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateFixedPaths);
  return RUN_ALL_TESTS();
}
