#include "tests/e2e/fixed_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "agent/platform/error.h"

namespace tallowbright {

namespace e2e {
namespace {

namespace fs = std::filesystem;

FixedPathIsolation& state() {
  static FixedPathIsolation s;
  return s;
}

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

Error mountTmpfs(const std::string& dir, mode_t mode) {
  char options[32];
  std::snprintf(options, sizeof options, "mode=%04o", static_cast<unsigned>(mode & 07777));
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return failed("tmpfs on " + dir);
  return std::nullopt;
}

// Puts a tmpfs over `dir` that holds what `dir` held: each entry bound back
// from the host's copy (a link made again), so that a new entry can be made
// in it without touching the host. For a fixed path whose parent is a host
// directory that must stay usable (/etc, /usr/lib).
Error shadowDirectory(const std::string& dir) {
  const int host = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (host < 0) return failed("open " + dir);
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  struct stat st {};
  if (fstat(host, &st) != 0) {
    close(host);
    return failed("stat " + dir);
  }
  Error err = mountTmpfs(dir, st.st_mode);
  for (size_t i = 0; !err && i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string target = dir + "/" + name;
    struct stat entry {};
    if (fstatat(host, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
    if (S_ISLNK(entry.st_mode)) {
      std::string to(PATH_MAX, '\0');
      const ssize_t n = readlinkat(host, name.c_str(), to.data(), to.size());
      if (n < 0 || symlink(to.substr(0, static_cast<size_t>(n)).c_str(), target.c_str()) != 0)
        err = failed("link " + target);
      continue;
    }
    const bool made = S_ISDIR(entry.st_mode)
                          ? mkdir(target.c_str(), 0755) == 0
                          : close(open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0;
    const int from = openat(host, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const std::string source = "/proc/self/fd/" + std::to_string(from);
    if (!made || from < 0 ||
        mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      err = failed("bind " + target);
    if (from >= 0) close(from);
  }
  close(host);
  return err;
}

// Makes `path` a private empty tmpfs. A missing path is made inside its
// parent, which is shadowed first (once) so that the host never sees it.
Error makePrivate(const fs::path& path, std::set<fs::path>& shadowed) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return path.string() + " is not a directory";
    if (shadowed.count(path)) return std::nullopt;  // made by us, inside a tmpfs
    return mountTmpfs(path, st.st_mode);
  }
  if (errno != ENOENT) return failed("stat " + path.string());
  const fs::path parent = path.parent_path();
  if (parent == path) return "no root directory";
  if (!shadowed.count(parent)) {
    struct stat up {};
    if (stat(parent.c_str(), &up) != 0) {
      if (Error e = makePrivate(parent, shadowed)) return e;  // now an empty tmpfs of ours
    } else if (Error e = shadowDirectory(parent)) {
      return e;
    }
    shadowed.insert(parent);
  }
  if (mkdir(path.c_str(), 0755) != 0) return failed("mkdir " + path.string());
  return mountTmpfs(path, 0755);
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  f.close();
  return static_cast<bool>(f);
}

// Root: a mount namespace is enough. Otherwise a user namespace in which this
// process is root, if the system allows one.
Error enterNamespace(std::string& how) {
  if (unshare(CLONE_NEWNS) == 0) {
    how = "mount namespace";
    return std::nullopt;
  }
  const std::string asRoot = failed("unshare(CLONE_NEWNS)");
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
    return asRoot + "; " + failed("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
  if (!writeText("/proc/self/setgroups", "deny") ||
      !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return asRoot + "; cannot map the user into a user namespace";
  how = "user and mount namespace";
  return std::nullopt;
}

}  // namespace

const std::vector<std::string>& fixedPaths() {
  static const std::vector<std::string> paths = {"/var/log", "/opt", "/etc/check_mk",
                                                 "/usr/lib/check_mk_agent",
                                                 "/usr/lib/tallowbright-suite-agent"};
  return paths;
}

void isolateFixedPaths() {
  FixedPathIsolation& s = state();
  std::error_code ec;
  s.hostMountNamespace = fs::read_symlink("/proc/self/ns/mnt", ec).string();
  s.hostRoot = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (Error e = enterNamespace(s.how)) {
    s.reason = *e;
    return;
  }
  // Nothing mounted here may reach the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    s.reason = failed("making / private");
    return;
  }
  std::set<fs::path> shadowed;
  for (const std::string& path : fixedPaths()) {
    if (Error e = makePrivate(path, shadowed)) {
      s.reason = *e;
      return;
    }
  }
  s.isolated = true;
}

const FixedPathIsolation& fixedPathIsolation() {
  return state();
}

}  // namespace e2e

}  // namespace tallowbright
