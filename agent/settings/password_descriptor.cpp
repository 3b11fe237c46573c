#include "agent/settings/password_descriptor.h"

#include <string>

#include "agent/platform/base64.h"
#include "agent/platform/descriptor_read.h"
#include "agent/settings/secret_file.h"

namespace tallowbright {

Error readPasswordFromDescriptor(API& api, std::chrono::steady_clock::time_point deadline) {
  if (api.PasswordFd < 0) return std::nullopt;
  const int fd = static_cast<int>(api.PasswordFd);
  Result<std::string> read = readDescriptor(fd, kMaxSecretLineBytes + 2, deadline);
  if (read.error) return "cannot read the password: " + *read.error;
  std::string& plain = read.value;
  if (!plain.empty() && plain.back() == '\n') plain.pop_back();
  if (!plain.empty() && plain.back() == '\r') plain.pop_back();
  if (plain.empty())
    return "cannot read the password: descriptor " + std::to_string(fd) + " held none";
  if (plain.size() > kMaxSecretLineBytes || plain.find('\n') != std::string::npos) {
    return "cannot read the password: descriptor " + std::to_string(fd) +
           " held more than one line of at most " + std::to_string(kMaxSecretLineBytes) + " bytes";
  }
  api.Password = base64Encode(plain);
  return std::nullopt;
}

}  // namespace tallowbright
