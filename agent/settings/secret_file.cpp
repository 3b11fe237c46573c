#include "agent/settings/secret_file.h"

#include "agent/platform/local_file.h"

namespace tallowbright {

namespace {

constexpr const char* kSecretFileName = "tallowbright_suite.secret";

}  // namespace

std::string defaultPasswordPath(const EnvLookup& env) {
  return confDir(env) + "/" + kSecretFileName;
}

Result<std::string> readDefaultPassword(const EnvLookup& env) {
  const std::string path = defaultPasswordPath(env);
  Result<std::string> line = readFirstLine(path, kMaxSecretLineBytes);
  if (line.error) return {{}, "cannot read " + path + ": " + *line.error};
  return line;
}

}  // namespace tallowbright
