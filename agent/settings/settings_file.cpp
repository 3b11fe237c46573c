#include "agent/settings/settings_file.h"

#include "agent/platform/local_file.h"

namespace tallowbright {

namespace {

// Far above any real configuration, far below what hurts the run.
constexpr size_t kMaxConfigFileBytes = 1 << 20;

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
  Result<std::string> contents = readRegularFile(path, kMaxConfigFileBytes);
  if (contents.error) {
    return {{}, Error("cannot read " + path + ": " + *contents.error, contents.error.kind())};
  }
  return contents;
}

}  // namespace tallowbright
