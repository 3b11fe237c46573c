#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "agent/decode.h"
#include "agent/logger.h"
#include "agent/platform/base64.h"
#include "agent/platform/descriptor_read.h"
#include "agent/platform/flags.h"
#include "agent/platform/local_file.h"
#include "agent/platform/text.h"
#include "agent/settings.h"

namespace {

constexpr const char* kSecretFileName = "tallowbright_suite.secret";
// Far above any real configuration or password, far below what hurts the run.
constexpr size_t kMaxConfigFileBytes = 1 << 20;
constexpr size_t kMaxSecretLineBytes = 4096;

// The "Port" text of the file: an optional sign and decimal digits, within int64.
Result<int64_t> convertPort(const std::string& text) {
  auto failure = [&](const char* reason) {
    return Result<int64_t>{
        0, "cannot convert \"Port\" value " + quoteText(text) + " to an integer: " + reason};
  };
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i == text.size()) return failure("invalid syntax");
  const bool negative = text[0] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return failure("invalid syntax");
    auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  if (overflow) return failure("value out of range");
  return {negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude),
          std::nullopt};
}

}  // namespace

std::optional<std::string> processEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> readWholeFile(const std::string& path) {
  Result<std::string> contents = readRegularFile(path, kMaxConfigFileBytes);
  if (contents.error) {
    return {{}, Error("cannot read " + path + ": " + *contents.error, contents.error.kind())};
  }
  return contents;
}

Result<std::optional<int64_t>> portFromConfigFile(const std::string& path) {
  Result<std::string> contents = readWholeFile(path);
  if (contents.error) return {{}, contents.error};
  GatekeeperConfig config;
  if (Error err = decode<GatekeeperConfig>(contents.value, config)) return {{}, err};
  const std::string& port = config.GATEKEEPER.Port;
  if (port.empty() || port == "0") return {std::nullopt, std::nullopt};
  Result<int64_t> converted = convertPort(port);
  if (converted.error) return {{}, converted.error};
  return {converted.value, std::nullopt};
}

std::string confDir(const EnvLookup& env) {
  std::optional<std::string> dir = env("MK_CONFDIR");
  if (!dir || dir->empty()) return kDefaultConfDir;
  return *dir;
}

std::string defaultPasswordPath(const EnvLookup& env) {
  return confDir(env) + "/" + kSecretFileName;
}

Result<std::string> readDefaultPassword(const EnvLookup& env) {
  const std::string path = defaultPasswordPath(env);
  Result<std::string> line = readFirstLine(path, kMaxSecretLineBytes);
  if (line.error) return {{}, "cannot read " + path + ": " + *line.error};
  return line;
}

std::optional<std::string> fillEmptyArguments(API& api, const SettingsSources& sources) {
  if (api.URL.empty()) api.URL = "localhost";

  std::string configFile;
  if (!api.CfgPath.empty()) {
    configFile = api.CfgPath;
  } else if (api.Port == 0 && api.SpecialAgent) {
    api.Port = kDefaultPort;  // the gatekeeper's own file is on another host
  } else if (api.Port == 0) {
    configFile = sources.defaultConfigPath;
  }
  if (!configFile.empty()) {
    // A file that names no port, or none that can be read, leaves the default.
    Result<std::optional<int64_t>> port = portFromConfigFile(configFile);
    if (port.error) log(*port.error);
    api.Port = !port.error && port.value ? *port.value : kDefaultPort;
  }

  if (api.Username.empty()) api.Username = "admin";
  std::optional<std::string> noPassword;
  if (api.Password.empty() && !api.SpecialAgent) {
    // Without a readable secret file the password stays empty.
    Result<std::string> password = readDefaultPassword(sources.env);
    if (password.error) {
      log(*password.error);
      noPassword = *password.error;
    } else if (password.value.empty()) {
      noPassword = "the first line of " + defaultPasswordPath(sources.env) + " is empty";
    } else {
      api.Password = std::move(password.value);
    }
  }

  std::string line = "Starting with parameters username: " + api.Username + ", url: " + api.URL +
                     ", port: " + std::to_string(api.Port) + ", cfgPath: " + api.CfgPath;
  log(line);
  return noPassword;
}

namespace {

bool isIpv6Address(std::string_view text) {
  unsigned char address[16];
  // inet_pton reads a C string: a NUL inside the text would end it early.
  // It takes no zone id ("%eth0") either.
  return text.size() < 64 && text.find('\0') == std::string_view::npos &&
         inet_pton(AF_INET6, std::string(text).c_str(), address) == 1;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Exactly four decimal parts 0..255 without leading zeros. Resolvers also read
// "127.1", "017.0.0.1" (octal), "0x7f.0.0.1" and "2130706433" as addresses,
// each somewhere else than it looks, so those are refused.
bool isDottedQuad(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && isDigit(text[i]) && i - start < 3)
      value = value * 10 + (text[i++] - '0');
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// A label resolvers would take for a number: all digits, or 0x and hex digits
// (none at all included: URL parsers read a bare "0x" as zero).
bool isNumberLabel(std::string_view label) {
  auto allOf = [](std::string_view s, auto pred) {
    for (char c : s)
      if (!pred(c)) return false;
    return true;
  };
  if (allOf(label, isDigit)) return true;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return allOf(label.substr(2), [](char c) {
      return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  }
  return false;
}

bool isHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '_';
    if (!allowed || ++label > 63) return false;
  }
  if (label == 0) return false;  // empty, or a trailing dot
  size_t from = 0;
  for (size_t dot = text.find('.'); from <= text.size(); dot = text.find('.', from)) {
    std::string_view l = text.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (l.front() == '-' || l.back() == '-') return false;
    if (dot == std::string_view::npos) return !isNumberLabel(l);
    from = dot + 1;
  }
  return false;
}

}  // namespace

bool isServerAddress(std::string_view text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    return isIpv6Address(text.substr(1, text.size() - 2));
  }
  return isIpv6Address(text) || isDottedQuad(text) || isHostName(text);
}

std::string urlHost(const std::string& address) {
  return isIpv6Address(address) ? "[" + address + "]" : address;
}

Error checkOptionValues(const API& api, const FlagParse& parsed) {
  if (!api.URL.empty() && !isServerAddress(api.URL)) {
    return "invalid value " + quoteText(api.URL) +
           " for flag -url: not a host name, an IPv4 address or an IPv6 address";
  }
  const bool timeoutGiven = api.Timeout != 0 || std::find(parsed.given.begin(), parsed.given.end(),
                                                          "timeout") != parsed.given.end();
  if (timeoutGiven && (api.Timeout < kMinDeadlineSeconds || api.Timeout > kMaxDeadlineSeconds)) {
    return "invalid value \"" + std::to_string(api.Timeout) + "\" for flag -timeout: not within " +
           std::to_string(kMinDeadlineSeconds) + " to " + std::to_string(kMaxDeadlineSeconds) +
           " seconds";
  }
  if (api.PasswordFd < -1 || api.PasswordFd > std::numeric_limits<int>::max()) {
    return "invalid value \"" + std::to_string(api.PasswordFd) +
           "\" for flag -password-fd: not a descriptor number";
  }
  if (api.SpecialAgent && !parsed.rest.empty()) {
    return "unexpected argument " + quoteText(parsed.rest.front()) + " after the options";
  }
  return std::nullopt;
}

LogChoice logChoice(const API& api, const std::string& defaultPath) {
  if (!api.LogFile.empty()) return {true, api.LogFile, true, false};
  if (api.SpecialAgent) return {false, defaultPath, false};
  return {api.Logging, defaultPath, true};
}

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
