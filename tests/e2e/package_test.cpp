// The Debian package as an admin installs it: built with CPack from this build,
// extracted into a temporary root, and the extracted plugin run against the
// test gatekeeper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"

namespace {

namespace fs = std::filesystem;

const char* kDpkgDeb = "/usr/bin/dpkg-deb";
const char* kPluginPath = "usr/lib/check_mk_agent/plugins/tallowbright_suite_agent";

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/agent-package-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

fs::path findDeb(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  return {};
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir();
    gk::ProcessOptions options;
    options.timeout = std::chrono::minutes(5);
    auto built = gk::runProcess(
        CPACK_COMMAND,
        {"--config", CPACK_CONFIG, "-G", "DEB", "-B", (work_->path / "out").string()}, options);
    buildLog_ = built.out + built.err;
    deb_ = built.exitStatus == 0 ? findDeb(work_->path / "out") : fs::path();
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  static inline TempDir* work_ = nullptr;
  static inline fs::path deb_;
  static inline std::string buildLog_;
};

TEST_F(PackageTest, DeclaresSharedLibraryDependenciesAndShipsNoSecret) {
  ASSERT_FALSE(deb_.empty()) << buildLog_;
  auto depends = gk::runProcess(kDpkgDeb, {"-f", deb_.string(), "Depends"});
  ASSERT_EQ(depends.exitStatus, 0) << depends.err;
  // Found by the shared-library scan, not listed by hand.
  EXPECT_NE(depends.out.find("libcurl4"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

  auto contents = gk::runProcess(kDpkgDeb, {"-c", deb_.string()});
  ASSERT_EQ(contents.exitStatus, 0) << contents.err;
  EXPECT_NE(contents.out.find(std::string("./") + kPluginPath), std::string::npos) << contents.out;
  EXPECT_EQ(contents.out.find("tallowbright_suite.secret"), std::string::npos) << contents.out;
  EXPECT_EQ(contents.out.find("./etc/"), std::string::npos) << contents.out;
}

TEST_F(PackageTest, ExtractedPluginPrintsTheSection) {
  ASSERT_FALSE(deb_.empty()) << buildLog_;
  fs::path root = work_->path / "root";
  auto extracted = gk::runProcess(kDpkgDeb, {"-x", deb_.string(), root.string()});
  ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
  fs::path plugin = root / kPluginPath;
  struct stat st {};
  ASSERT_EQ(stat(plugin.c_str(), &st), 0) << plugin;
  EXPECT_TRUE(st.st_mode & S_IXOTH) << "the agent runs plugins that are executable";

  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_FALSE(server.start());
  gk::SavedFile log("/var/log/tallowbright_suite_agent.txt");
  gk::SavedFile cfg("/opt/Tallowbright/kelto/cfg/gatekeeper.cfg");

  // As the Checkmk agent starts it: no arguments. The port comes from the
  // gatekeeper's configuration file, the password from the secret file.
  ASSERT_TRUE(cfg.write(R"({"GATEKEEPER":{"Port":")" + std::to_string(server.port()) + "\"}}"));
  fs::path confdir = work_->path / "check_mk";
  fs::create_directories(confdir);
  {
    FILE* f = fopen((confdir / "tallowbright_suite.secret").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("demo-password\n", f);
    fclose(f);
  }
  gk::ProcessOptions options;
  options.setEnv = {{"SSL_CERT_FILE", server.caFile()}, {"MK_CONFDIR", confdir.string()}};
  options.unsetEnv = {"HTTPS_PROXY", "https_proxy"};
  auto run = gk::runProcess(plugin.string(), {}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("<<<tallowbright_suite_v2:sep(124)>>>\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nCOMPONENT|STARTER|(Ready) |0\n"), std::string::npos) << run.out;

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_NE(reqs[0].body.find(R"("password":"demo-password")"), std::string::npos);
  EXPECT_EQ(reqs[4].route, gk::Route::Logout);
}

}  // namespace
