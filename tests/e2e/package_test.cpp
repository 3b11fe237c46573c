// The Debian package as an admin installs, upgrades and removes it: built with
// CPack from this build and handled by dpkg in a throwaway root, its maintainer
// scripts included; and the same layout from `cmake --install`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "tests/e2e/debian_package.h"
#include "tests/gatekeeper/agent_runner.h"
#include "tests/gatekeeper/gatekeeper.h"
#include "tests/gatekeeper/scenarios.h"
#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

using debpkg::DpkgRoot;
using debpkg::kDpkgDeb;
using debpkg::kName;
using debpkg::kPlugins;
using debpkg::kProgram;

// What the agent would find under the plugin directory of `root`: every entry
// named like the program, as "link to <target>", "program" (a copy of an ELF
// file), "file: <contents>", "directory" or "other", keyed by its path below the
// plugin directory.
std::map<std::string, std::string> pluginEntries(const fs::path& root) {
  std::map<std::string, std::string> found;
  const fs::path plugins = root / kPlugins;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(plugins, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path().filename() != kName) continue;
    const std::string key = it->path().lexically_relative(plugins).string();
    if (it->is_symlink()) {
      found[key] = "link to " + fs::read_symlink(it->path()).string();
      continue;
    }
    if (it->is_directory()) {
      found[key] = "directory";
      continue;
    }
    if (!it->is_regular_file()) {
      found[key] = "other";
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    found[key] = contents.rfind(
                     "\x7f"
                     "ELF",
                     0) == 0
                     ? "program"
                     : "file: " + contents;
  }
  return found;
}

std::string linkHere() {
  return std::string("link to ") + kProgram;
}

bool writeFile(const fs::path& path, const std::string& contents, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
  std::error_code ec;
  fs::permissions(path, perms, ec);
  return !ec && fs::file_size(path, ec) == contents.size();
}

class PackageTest : public debpkg::BuiltPackageSuite {
 protected:
  // This package as a later version, to upgrade to: unpacked and built again
  // with another version, which is quicker than a second run of CPack.
  static fs::path newerDeb(const fs::path& dir) {
    const fs::path tree = dir / "tree";
    fs::create_directories(dir);
    auto unpacked = gk::runProcess(kDpkgDeb, {"-R", deb_.string(), tree.string()});
    if (unpacked.exitStatus != 0) return {};
    std::ifstream in(tree / "DEBIAN/control");
    std::string control((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = control.find("\nVersion: ");
    if (at == std::string::npos) return {};
    control.replace(at + 10, control.find('\n', at + 1) - at - 10, "99.0.0");
    if (!writeFile(tree / "DEBIAN/control", control,
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read)) {
      return {};
    }
    const fs::path deb = dir / "newer.deb";
    auto built = gk::runProcess(
        kDpkgDeb, {"--root-owner-group", "-Znone", "-b", tree.string(), deb.string()});
    return built.exitStatus == 0 ? deb : fs::path();
  }

  // A package laid out as before the link: the program itself in plugins/.
  static fs::path buildOldLayoutDeb(const fs::path& dir) {
    const fs::path tree = dir / "tree";
    std::ifstream in(AGENT_BINARY, std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool written =
        writeFile(tree / "DEBIAN/control",
                  "Package: tallowbright-suite-agent\nVersion: 0.9.0\nArchitecture: amd64\n"
                  "Maintainer: Test <test@localhost>\nDescription: the old layout\n",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read) &&
        writeFile(tree / kPlugins / kName, program,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
    if (!written) return {};
    const fs::path deb = dir / "old.deb";
    auto built = gk::runProcess(
        kDpkgDeb, {"--root-owner-group", "-Znone", "-b", tree.string(), deb.string()});
    buildLog_ += built.out + built.err;
    return built.exitStatus == 0 ? deb : fs::path();
  }

  void SetUp() override { ASSERT_FALSE(deb_.empty()) << buildLog_; }
};

TEST_F(PackageTest, DeclaresSharedLibraryDependenciesAndShipsNeitherLinkNorSecret) {
  auto depends = gk::runProcess(kDpkgDeb, {"-f", deb_.string(), "Depends"});
  ASSERT_EQ(depends.exitStatus, 0) << depends.err;
  // Found by the shared-library scan, not listed by hand.
  EXPECT_NE(depends.out.find("libcurl4"), std::string::npos) << depends.out;
  EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

  auto contents = gk::runProcess(kDpkgDeb, {"-c", deb_.string()});
  ASSERT_EQ(contents.exitStatus, 0) << contents.err;
  EXPECT_NE(contents.out.find(std::string(".") + kProgram), std::string::npos) << contents.out;
  // Debian wants the licence beside every package's documentation.
  EXPECT_NE(contents.out.find("./usr/share/doc/tallowbright-suite-agent/copyright"),
            std::string::npos)
      << contents.out;
  // A link owned by dpkg would come back at its old place after the admin moved it.
  EXPECT_EQ(contents.out.find("check_mk_agent"), std::string::npos) << contents.out;
  EXPECT_EQ(contents.out.find("tallowbright_suite.secret"), std::string::npos) << contents.out;
  EXPECT_EQ(contents.out.find("./etc/"), std::string::npos) << contents.out;
}

TEST_F(PackageTest, InstalledPluginRunsAsynchronouslyAndPrintsTheSection) {
  DpkgRoot root;
  auto installed = root.dpkg({"-i", deb_.string()});
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
  const std::map<std::string, std::string> want = {{"60/tallowbright_suite_agent", linkHere()}};
  EXPECT_EQ(pluginEntries(root.path()), want);

  const fs::path program = root.path() / (kProgram + 1);
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0) << program;
  EXPECT_TRUE(st.st_mode & S_IXOTH) << "the agent runs plugins that are executable";

  gk::Gatekeeper server(gk::demoScenario());
  ASSERT_FALSE(server.start());
  gk::SavedFile log("/var/log/tallowbright_suite_agent.txt");
  gk::SavedFile cfg("/opt/Tallowbright/kelto/cfg/gatekeeper.cfg");

  // As the Checkmk agent starts it: no arguments. The port comes from the
  // gatekeeper's configuration file, the password from the secret file.
  ASSERT_TRUE(cfg.write(R"({"GATEKEEPER":{"Port":")" + std::to_string(server.port()) + "\"}}"));
  const fs::path confdir = root.path() / "etc/check_mk";
  ASSERT_TRUE(writeFile(confdir / "tallowbright_suite.secret", "demo-password\n",
                        fs::perms::owner_read | fs::perms::owner_write));
  gk::ProcessOptions options;
  options.setEnv = {{"SSL_CERT_FILE", server.caFile()}, {"MK_CONFDIR", confdir.string()}};
  options.unsetEnv = {"HTTPS_PROXY", "https_proxy"};
  auto run = gk::runProcess(program.string(), {}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("<<<tallowbright_suite_v2:sep(124)>>>\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nCOMPONENT|STARTER|(Ready) |0\n"), std::string::npos) << run.out;

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_NE(reqs[0].body.find(R"("password":"demo-password")"), std::string::npos);
  EXPECT_EQ(reqs[4].route, gk::Route::Logout);
}

// Moves `from` to `to`, both below the plugin directory.
void movePluginEntry(const fs::path& root, const std::string& from, const std::string& to) {
  const fs::path plugins = root / kPlugins;
  fs::create_directories((plugins / to).parent_path());
  fs::rename(plugins / from, plugins / to);
}

const char* kWrapper =
    "#!/bin/sh\nexec /usr/lib/tallowbright-suite-agent/tallowbright_suite_agent"
    " -url gatekeeper.example.net\n";

TEST_F(PackageTest, UpgradeKeepsTheAdminsPlaceAndLeavesOneCurrentProgram) {
  struct Case {
    const char* name;
    bool fromOldLayout;
    std::function<void(const fs::path& root)> arrange;
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"default place",
       false,
       [](const fs::path&) {},
       {{"60/tallowbright_suite_agent", linkHere()}}},
      {"link moved to run synchronously",
       false,
       [](const fs::path& r) { movePluginEntry(r, "60/tallowbright_suite_agent", kName); },
       {{"tallowbright_suite_agent", linkHere()}}},
      {"link moved to another interval",
       false,
       [](const fs::path& r) {
         movePluginEntry(r, "60/tallowbright_suite_agent", "300/tallowbright_suite_agent");
       },
       {{"300/tallowbright_suite_agent", linkHere()}}},
      {"link replaced by a wrapper",
       false,
       [](const fs::path& r) {
         fs::remove(r / kPlugins / "60" / kName);
         writeFile(r / kPlugins / kName, kWrapper, fs::perms::owner_all);
       },
       {{"tallowbright_suite_agent", std::string("file: ") + kWrapper}}},
      {"old layout as installed",
       true,
       [](const fs::path&) {},
       {{"60/tallowbright_suite_agent", linkHere()}}},
      {"old layout, program moved by hand",
       true,
       [](const fs::path& r) { movePluginEntry(r, kName, "300/tallowbright_suite_agent"); },
       {{"300/tallowbright_suite_agent", linkHere()}}},
  };
  const fs::path work = work_->path();
  const fs::path newer = newerDeb(work / "newer");
  ASSERT_FALSE(newer.empty());
  const fs::path oldLayout = buildOldLayoutDeb(work / "old");
  ASSERT_FALSE(oldLayout.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpkgRoot root;
    auto first = root.dpkg({"-i", (c.fromOldLayout ? oldLayout : deb_).string()});
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    c.arrange(root.path());
    auto upgraded = root.dpkg({"-i", newer.string()});
    ASSERT_EQ(upgraded.exitStatus, 0) << upgraded.out << upgraded.err;
    EXPECT_EQ(pluginEntries(root.path()), c.want);
    EXPECT_EQ(root.installedVersion(), "99.0.0");
    EXPECT_TRUE(fs::is_regular_file(root.path() / (kProgram + 1)));
  }
}

TEST_F(PackageTest, RemovalLeavesNoLinkWhereverItWasMoved) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> arrange;
  };
  const Case cases[] = {
      {"default place", [](const fs::path&) {}},
      {"moved to plugins/",
       [](const fs::path& r) { movePluginEntry(r, "60/tallowbright_suite_agent", kName); }},
      {"relative link in another interval",
       [](const fs::path& r) {
         fs::remove(r / kPlugins / "60" / kName);
         fs::create_directories(r / kPlugins / "120");
         fs::create_symlink("../../../tallowbright-suite-agent/tallowbright_suite_agent",
                            r / kPlugins / "120" / kName);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpkgRoot root;
    auto installed = root.dpkg({"-i", deb_.string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    c.arrange(root.path());
    ASSERT_FALSE(pluginEntries(root.path()).empty());
    auto purged = root.dpkg({"--purge", "tallowbright-suite-agent"});
    ASSERT_EQ(purged.exitStatus, 0) << purged.out << purged.err;
    EXPECT_EQ(pluginEntries(root.path()), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(fs::exists(root.path() / (kProgram + 1)));
  }
}

// What the agent could not run, found at a place the package would link to
// before it is installed: a link of the program's name that leads nowhere is
// repaired, anything else is the administrator's and stays as it is.
TEST_F(PackageTest, InstallRepairsBrokenLinksAndLeavesWhatIsNotOurs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& plugins)> arrange;
    std::map<std::string, std::string> want;
    const char* saysOnStderr;
  };
  const std::string program = linkHere();
  const Case cases[] = {
      {"dangling link, the administrator's interval kept",
       [](const fs::path& p) {
         fs::create_directories(p / "300");
         fs::create_symlink("/opt/gone/tallowbright_suite_agent", p / "300" / kName);
       },
       {{"300/tallowbright_suite_agent", program}},
       "repaired the broken link"},
      {"link to itself",
       [](const fs::path& p) {
         fs::create_directories(p / "60");
         fs::create_symlink(kName, p / "60" / kName);
       },
       {{"60/tallowbright_suite_agent", program}},
       "repaired the broken link"},
      {"two links leading to each other: one repaired, the other would run it twice",
       [](const fs::path& p) {
         fs::create_directories(p / "120");
         fs::create_symlink(std::string("../") + kName, p / "120" / kName);
         fs::create_symlink(std::string("120/") + kName, p / kName);
       },
       {{"tallowbright_suite_agent", program}},
       "removed the broken link"},
      {"broken link beside a working one",
       [](const fs::path& p) {
         fs::create_directories(p / "60");
         fs::create_symlink(kProgram, p / "60" / kName);
         fs::create_symlink("/opt/gone", p / kName);
       },
       {{"60/tallowbright_suite_agent", program}},
       "removed the broken link"},
      {"directory in plugins/: the link goes to the default interval beside it",
       [](const fs::path& p) { fs::create_directories(p / kName); },
       {{"tallowbright_suite_agent", "directory"}, {"60/tallowbright_suite_agent", program}},
       "is not a file this package made"},
      {"link to a directory, a FIFO: neither touched",
       [](const fs::path& p) {
         fs::create_directories(p / "300");
         fs::create_directory_symlink("/usr/lib", p / kName);
         ASSERT_EQ(mkfifo((p / "300" / kName).c_str(), 0600), 0);
       },
       {{"tallowbright_suite_agent", "link to /usr/lib"},
        {"300/tallowbright_suite_agent", "other"},
        {"60/tallowbright_suite_agent", program}},
       "is not a file this package made"},
      {"link to a file elsewhere is the administrator's",
       [](const fs::path& p) {
         fs::create_directories(p / "60");
         std::ofstream(p.parent_path() / "own_check") << "#!/bin/sh\n";
         fs::create_symlink("../../own_check", p / "60" / kName);
       },
       {{"60/tallowbright_suite_agent", "link to ../../own_check"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpkgRoot root;
    const fs::path plugins = root.path() / kPlugins;
    fs::create_directories(plugins);
    // The library directory of a real root, so that the link to the
    // directory above leads to one.
    fs::create_directories(root.path() / "usr/lib");
    c.arrange(plugins);
    auto installed = root.dpkg({"-i", deb_.string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    EXPECT_EQ(pluginEntries(root.path()), c.want);
    EXPECT_NE(installed.err.find(c.saysOnStderr), std::string::npos) << installed.err;
  }
}

// Where the only place left for the link holds something of the program's
// name that is not ours, the configuration fails and says so, touching
// nothing; once the administrator has moved it, configuring again links.
TEST_F(PackageTest, RefusesToConfigureWhenTheOnlyPlaceIsTakenThenRecovers) {
  DpkgRoot root;
  const fs::path taken = root.path() / kPlugins / "60" / kName;
  fs::create_directories(taken);
  auto installed = root.dpkg({"-i", deb_.string()});
  EXPECT_NE(installed.exitStatus, 0) << installed.out << installed.err;
  EXPECT_NE(installed.err.find("cannot link the plug-in: " + taken.string() + " is in the way"),
            std::string::npos)
      << installed.err;
  EXPECT_NE(installed.err.find("dpkg --configure tallowbright-suite-agent"), std::string::npos)
      << installed.err;
  const std::map<std::string, std::string> untouched = {
      {"60/tallowbright_suite_agent", "directory"}};
  EXPECT_EQ(pluginEntries(root.path()), untouched);

  fs::remove(taken);
  auto configured = root.dpkg({"--configure", "tallowbright-suite-agent"});
  ASSERT_EQ(configured.exitStatus, 0) << configured.out << configured.err;
  const std::map<std::string, std::string> linked = {{"60/tallowbright_suite_agent", linkHere()}};
  EXPECT_EQ(pluginEntries(root.path()), linked);
}

// Removal takes what the package made, a link an earlier version put inside a
// directory of the program's name included, and nothing of the administrator's.
TEST_F(PackageTest, RemovalLeavesWhatIsNotOurs) {
  DpkgRoot root;
  auto installed = root.dpkg({"-i", deb_.string()});
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
  const fs::path plugins = root.path() / kPlugins;
  ASSERT_TRUE(writeFile(plugins / kName, kWrapper, fs::perms::owner_all));
  fs::create_directories(plugins / "300" / kName);
  fs::create_symlink(kProgram, plugins / "300" / kName / kName);
  fs::create_directories(plugins / "120");
  fs::create_symlink("/usr/local/bin/own_check", plugins / "120" / kName);

  auto purged = root.dpkg({"--purge", "tallowbright-suite-agent"});
  ASSERT_EQ(purged.exitStatus, 0) << purged.out << purged.err;
  const std::map<std::string, std::string> left = {
      {"tallowbright_suite_agent", std::string("file: ") + kWrapper},
      {"300/tallowbright_suite_agent", "directory"},
      {"120/tallowbright_suite_agent", "link to /usr/local/bin/own_check"}};
  EXPECT_EQ(pluginEntries(root.path()), left);
}

// Everything below `root` except dpkg's own database: directories with a
// trailing "/", links as "<path> -> <target>", other files by path.
std::set<std::string> treeBelow(const fs::path& root) {
  std::set<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string path = it->path().lexically_relative(root).string();
    if (path == "var/lib/dpkg" || path.starts_with("var/lib/dpkg/")) continue;
    if (it->is_symlink()) {
      found.insert(path + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      found.insert(path + "/");
    } else {
      found.insert(path);
    }
  }
  return found;
}

// A package that owns the directories every Debian system has (as base-files
// does), so that dpkg keeps them when ours goes.
fs::path buildSystemDirectoriesDeb(const fs::path& dir) {
  const fs::path tree = dir / "tree";
  for (const char* path : {"etc", "usr/lib", "usr/share/doc", "var/log", "var/lib"}) {
    fs::create_directories(tree / path);
  }
  if (!writeFile(tree / "DEBIAN/control",
                 "Package: system-directories\nVersion: 1\nArchitecture: all\n"
                 "Maintainer: Test <test@localhost>\nDescription: the base directories\n",
                 fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read)) {
    return {};
  }
  const fs::path deb = dir / "system.deb";
  auto built =
      gk::runProcess(kDpkgDeb, {"--root-owner-group", "-Znone", "-b", tree.string(), deb.string()});
  return built.exitStatus == 0 ? deb : fs::path();
}

// Removing leaves the package known to dpkg ("rc") until it is purged; the
// purge takes what the package and its program made and leaves the tree as
// it was before, plus what the administrator made.
TEST_F(PackageTest, PurgeLeavesNothingOfOursAndEverythingOfTheAdministrators) {
  const fs::path newer = newerDeb(fs::path(work_->path()) / "newer-purge");
  ASSERT_FALSE(newer.empty());
  const fs::path system = buildSystemDirectoriesDeb(fs::path(work_->path()) / "system");
  ASSERT_FALSE(system.empty());
  const fs::path plugins = kPlugins;
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> before;  // the host as found
    std::function<void(const DpkgRoot& root)> after;   // once installed
    std::set<std::string> added;                       // what the administrator added and keeps
    bool removeFirst;                                  // remove, then purge; else purge at once
  };
  const Case cases[] = {
      {"no agent on the host; the program's log, the admin's secret and configuration",
       [](const fs::path&) {},
       [](const DpkgRoot& r) {
         writeFile(r.path() / "var/log/tallowbright_suite_agent.txt", "a line\n",
                   fs::perms::owner_read | fs::perms::owner_write);
         writeFile(r.path() / "etc/check_mk/tallowbright_suite.secret", "c2VjcmV0\n",
                   fs::perms::owner_read | fs::perms::owner_write);
         writeFile(r.path() / "etc/check_mk/tallowbright_suite.cfg", "url = gk\n",
                   fs::perms::owner_read | fs::perms::owner_write);
       },
       {"etc/check_mk/", "etc/check_mk/tallowbright_suite.cfg",
        "etc/check_mk/tallowbright_suite.secret"},
       true},
      {"the same, purged at once",
       [](const fs::path&) {},
       [](const DpkgRoot& r) {
         writeFile(r.path() / "var/log/tallowbright_suite_agent.txt", "a line\n",
                   fs::perms::owner_read | fs::perms::owner_write);
       },
       {},
       false},
      {"an agent with a plug-in of its own",
       [&](const fs::path& root) {
         writeFile(root / plugins / "mk_inventory", "#!/bin/sh\n", fs::perms::owner_all);
       },
       [](const DpkgRoot&) {},
       {},
       true},
      {"the interval directory was there",
       [&](const fs::path& root) {
         writeFile(root / plugins / "60" / "mk_apt", "#!/bin/sh\n", fs::perms::owner_all);
       },
       [](const DpkgRoot&) {},
       {},
       true},
      {"the admin's script in the directory the package made",
       [](const fs::path&) {},
       [&](const DpkgRoot& r) {
         writeFile(r.path() / plugins / "60" / "own_check", "#!/bin/sh\n", fs::perms::owner_all);
       },
       {"usr/lib/check_mk_agent/", "usr/lib/check_mk_agent/plugins/",
        "usr/lib/check_mk_agent/plugins/60/", "usr/lib/check_mk_agent/plugins/60/own_check"},
       true},
      {"the link moved to an interval directory of the admin's",
       [](const fs::path&) {},
       [&](const DpkgRoot& r) {
         fs::create_directories(r.path() / plugins / "300");
         fs::rename(r.path() / plugins / "60" / kName, r.path() / plugins / "300" / kName);
       },
       {"usr/lib/check_mk_agent/", "usr/lib/check_mk_agent/plugins/",
        "usr/lib/check_mk_agent/plugins/300/"},
       true},
      {"the log linked elsewhere by the admin",
       [](const fs::path&) {},
       [](const DpkgRoot& r) {
         fs::create_symlink("/srv/logs/tbs.txt", r.path() / "var/log/tallowbright_suite_agent.txt");
       },
       {"var/log/tallowbright_suite_agent.txt -> /srv/logs/tbs.txt"},
       true},
      {"upgraded in between",
       [](const fs::path&) {},
       [&](const DpkgRoot& r) {
         auto upgraded = r.dpkg({"-i", newer.string()});
         EXPECT_EQ(upgraded.exitStatus, 0) << upgraded.out << upgraded.err;
       },
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DpkgRoot root;
    auto base = root.dpkg({"-i", system.string()});
    ASSERT_EQ(base.exitStatus, 0) << base.out << base.err;
    c.before(root.path());
    std::set<std::string> want = treeBelow(root.path());
    want.insert(c.added.begin(), c.added.end());

    auto installed = root.dpkg({"-i", deb_.string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    EXPECT_EQ(root.packageState(), "ii ");
    c.after(root);
    if (c.removeFirst) {
      auto removed = root.dpkg({"--remove", debpkg::kPackage});
      ASSERT_EQ(removed.exitStatus, 0) << removed.out << removed.err;
      EXPECT_EQ(root.packageState(), "rc ") << "a removed package stays known until purged";
      EXPECT_EQ(pluginEntries(root.path()), (std::map<std::string, std::string>{}));
    }
    auto purged = root.dpkg({"--purge", debpkg::kPackage});
    ASSERT_EQ(purged.exitStatus, 0) << purged.out << purged.err;
    EXPECT_EQ(root.packageState(), "");
    EXPECT_EQ(treeBelow(root.path()), want);
  }
}

// The package's text as dpkg shows it, and its documents: every link in a
// shipped document leads to a document the package ships.
TEST_F(PackageTest, DescriptionIsEvenAndShippedDocumentsLinkOnlyToShippedOnes) {
  auto description = gk::runProcess(kDpkgDeb, {"-f", deb_.string(), "Description"});
  ASSERT_EQ(description.exitStatus, 0) << description.err;
  std::istringstream lines(description.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));  // the summary
  int continuation = 0;
  for (; std::getline(lines, line); ++continuation) {
    EXPECT_TRUE(line.size() > 1 && line[0] == ' ' && line[1] != ' ') << "[" << line << "]";
  }
  EXPECT_GT(continuation, 0) << description.out;

  gk::TempDir unpacked("package-docs");
  auto extracted = gk::runProcess(kDpkgDeb, {"-x", deb_.string(), unpacked.path()});
  ASSERT_EQ(extracted.exitStatus, 0) << extracted.err;
  const fs::path docs = fs::path(unpacked.path()) / "usr/share/doc/tallowbright-suite-agent";
  ASSERT_TRUE(fs::is_regular_file(docs / "README.md"));
  std::set<std::string> seen;  // "<document>: <target>"
  for (const auto& entry : fs::recursive_directory_iterator(docs)) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A link's target: what stands between "](" and ")", less any "#anchor".
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const size_t end = text.find(')', at + 2);
      if (end == std::string::npos) break;
      const std::string target =
          text.substr(at + 2, std::min(end, text.find('#', at + 2)) - at - 2);
      if (target.empty()) continue;
      if (target.find("://") != std::string::npos) continue;
      seen.insert(entry.path().filename().string() + ": " + target);
      EXPECT_TRUE(fs::is_regular_file(entry.path().parent_path() / target))
          << entry.path().filename() << " links to " << target;
    }
  }
  // The links are found at all: the README's to the documents beside it.
  EXPECT_TRUE(seen.contains("README.md: docs/reliability.md")) << testing::PrintToString(seen);
  EXPECT_TRUE(seen.contains("operators-guide.md: development.md")) << testing::PrintToString(seen);
}

// No package needed: this one runs the build's own install rules.
TEST(CmakeInstallTest, GivesThePackagesLayout) {
  gk::TempDir destdir("package-destdir");
  gk::ProcessOptions options;
  options.setEnv = {{"DESTDIR", destdir.path()}};
  const fs::path cmake = fs::path(CPACK_COMMAND).parent_path() / "cmake";
  auto installed = gk::runProcess(
      cmake.string(), {"--install", fs::path(CPACK_CONFIG).parent_path().string()}, options);
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
  const std::map<std::string, std::string> want = {{"60/tallowbright_suite_agent", linkHere()}};
  EXPECT_EQ(pluginEntries(destdir.path()), want);
  EXPECT_EQ(access((fs::path(destdir.path()) / (kProgram + 1)).c_str(), X_OK), 0);
}

}  // namespace

}  // namespace tallowbright
