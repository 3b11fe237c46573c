// The fixed paths are private to the test process: a tmpfs of its own over
// each, in a mount namespace of its own, and what the tests and the program
// write there never reaches the host's copies.
#include "tests/e2e/fixed_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "agent/platform/log.h"
#include "agent/settings/environment.h"
#include "agent/settings/log_choice.h"
#include "tests/e2e/agent_env.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

// A path as the host sees it, through its root kept from before the move.
std::optional<struct stat> onHost(const std::string& path) {
  struct stat st {};
  if (fstatat(e2e::fixedPathIsolation().hostRoot, path.c_str() + 1, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return st;
}

TEST(FixedPathsTest, EachIsAPrivateTmpfsInAMountNamespaceOfItsOwn) {
  const e2e::FixedPathIsolation& iso = e2e::fixedPathIsolation();
  ASSERT_TRUE(iso.isolated) << iso.reason;
  ASSERT_FALSE(iso.hostMountNamespace.empty());
  EXPECT_NE(fs::read_symlink("/proc/self/ns/mnt").string(), iso.hostMountNamespace);
  // The host's root, seen through the kept descriptor, is not ours.
  ASSERT_TRUE(onHost("/var/log")) << "the host's /var/log is out of sight";

  const std::string marker = "e2e-private-" + std::to_string(getpid());
  for (const std::string& path : e2e::fixedPaths()) {
    SCOPED_TRACE(path);
    struct statfs fsInfo {};
    ASSERT_EQ(statfs(path.c_str(), &fsInfo), 0);
    EXPECT_EQ(fsInfo.f_type, TMPFS_MAGIC);
    struct stat here {};
    ASSERT_EQ(stat(path.c_str(), &here), 0);
    if (auto host = onHost(path)) {
      EXPECT_FALSE(host->st_dev == here.st_dev && host->st_ino == here.st_ino);
    }
    std::ofstream(path + "/" + marker) << "private\n";
    EXPECT_TRUE(fs::exists(path + "/" + marker));
    EXPECT_FALSE(onHost(path + "/" + marker)) << "written through to the host";
  }
}

TEST(FixedPathsTest, TheProgramsLogStaysOffTheHost) {
  const auto hostBefore = onHost(kLogFilePath);
  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_FALSE(server.start());
  gk::SavedFile log(kLogFilePath);
  log.remove();
  gk::TempDir confDir("fixed-paths-conf");
  const gk::ProcessResult r = gk::runProcess(
      AGENT_BINARY,
      {"-l", "-url", "127.0.0.1", "-port", std::to_string(server.port()), "-p", "any-password"},
      agentEnvironment(server.caFile(), confDir.path()));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The program logged here, and a child runs in this process's namespace.
  EXPECT_NE(log.read().find("Starting with parameters"), std::string::npos) << log.read();
  const auto hostAfter = onHost(kLogFilePath);
  ASSERT_EQ(hostAfter.has_value(), hostBefore.has_value());
  if (hostAfter) {
    EXPECT_EQ(hostAfter->st_size, hostBefore->st_size);
    EXPECT_EQ(hostAfter->st_mtim.tv_sec, hostBefore->st_mtim.tv_sec);
    EXPECT_EQ(hostAfter->st_mtim.tv_nsec, hostBefore->st_mtim.tv_nsec);
  }
}

}  // namespace

}  // namespace tallowbright
