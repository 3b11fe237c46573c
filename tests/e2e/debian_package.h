#pragma once
// The Debian package of this build, made with CPack, and a throwaway root that
// dpkg installs it into, maintainer scripts included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"

namespace tallowbright {

namespace debpkg {

namespace fs = std::filesystem;

inline constexpr const char* kDpkg = "/usr/bin/dpkg";
inline constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
inline constexpr const char* kPackage = "tallowbright-suite-agent";
inline constexpr const char* kProgram =
    "/usr/lib/tallowbright-suite-agent/tallowbright_suite_agent";
inline constexpr const char* kPlugins = "usr/lib/check_mk_agent/plugins";
inline constexpr const char* kName = "tallowbright_suite_agent";

struct Built {
  fs::path deb;     // empty when the build failed
  std::string log;  // CPack's output
};

// Builds the package into `out` with CPack.
inline Built buildDeb(const fs::path& out) {
  gk::ProcessOptions options;
  options.timeout = std::chrono::minutes(5);
  auto built = gk::runProcess(CPACK_COMMAND,
                              {"--config", CPACK_CONFIG, "-G", "DEB", "-B", out.string()}, options);
  Built result{{}, built.out + built.err};
  if (built.exitStatus != 0) return result;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(out, ec)) {
    if (entry.path().extension() == ".deb") result.deb = entry.path();
  }
  return result;
}

// A test suite whose tests share one build of the package, made before its
// first test and removed after its last; `deb_` stays empty when CPack failed,
// and `buildLog_` then says why.
class BuiltPackageSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new gk::TempDir("package");
    Built built = buildDeb(fs::path(work_->path()) / "out");
    buildLog_ = built.log;
    deb_ = built.deb;
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }

  static inline gk::TempDir* work_ = nullptr;
  static inline fs::path deb_;
  static inline std::string buildLog_;
};

// An empty dpkg database in a fresh directory. Maintainer scripts run without a
// chroot (the root holds no shell), with DPKG_ROOT naming the root; the
// libraries the package depends on are the host's, not the root's.
class DpkgRoot {
 public:
  DpkgRoot() : dir_("package-root") {
    fs::create_directories(path() / "var/lib/dpkg/info");
    fs::create_directories(path() / "var/lib/dpkg/updates");
    std::ofstream(path() / "var/lib/dpkg/status").flush();
  }
  fs::path path() const { return dir_.path(); }
  gk::ProcessResult dpkg(std::vector<std::string> args) const {
    args.insert(args.begin(),
                {"--root=" + path().string(), "--force-script-chrootless", "--force-depends"});
    return gk::runProcess(kDpkg, args);
  }
  // dpkg's "${db:Status-Abbrev}" of the package ("ii ", "rc "), empty when
  // dpkg does not know it.
  std::string packageState() const { return query("${db:Status-Abbrev}"); }
  std::string installedVersion() const { return query("${Version}"); }

 private:
  std::string query(const std::string& format) const {
    auto r = gk::runProcess(
        "/usr/bin/dpkg-query",
        {"--admindir=" + (path() / "var/lib/dpkg").string(), "-W", "-f=" + format, kPackage});
    return r.exitStatus == 0 ? r.out : "";
  }
  gk::TempDir dir_;
};

}  // namespace debpkg

}  // namespace tallowbright
