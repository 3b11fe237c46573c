#include "agent/settings/agent_config.h"

#include <algorithm>

#include "agent/platform/flags.h"
#include "agent/platform/integer_syntax.h"
#include "agent/platform/text.h"
#include "agent/settings/server_address.h"
#include "agent/settings/settings_file.h"

namespace tallowbright {

namespace {

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\f\v";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Texts go into the request address or the log unchanged: no blanks there,
// and no control bytes anywhere.
bool plainText(std::string_view text, bool blanksAllowed) {
  if (text.empty()) return false;
  return std::none_of(text.begin(), text.end(), [&](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || (!blanksAllowed && b == ' ');
  });
}

std::optional<bool> onOff(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

// Sets one key; the error says what is wrong with the value.
Error setKey(AgentConfig& f, std::string_view key, std::string_view value) {
  auto badValue = [&](const char* expected) -> Error {
    return "invalid value " + quoteText(value) + " for " + std::string(key) + ": expected " +
           expected;
  };
  auto text = [&](std::optional<std::string>& field, bool blanksAllowed,
                  const char* expected) -> Error {
    if (!plainText(value, blanksAllowed)) return badValue(expected);
    field = std::string(value);
    return std::nullopt;
  };
  if (key == "url") {
    if (!isServerAddress(value)) return badValue("a host name, an IPv4 address or an IPv6 address");
    f.url = std::string(value);
    return std::nullopt;
  }
  if (key == "user") return text(f.user, true, "a user name");
  if (key == "cfg") return text(f.cfg, true, "a file path");
  if (key == "port") {
    f.port = valueWithin(parsePlainDecimal(value), 1, 65535);
    return f.port ? Error{} : badValue("a port from 1 to 65535");
  }
  if (key == "timeout") {
    f.timeout = valueWithin(parsePlainDecimal(value), kMinDeadlineSeconds, kMaxDeadlineSeconds);
    return f.timeout ? Error{} : badValue("whole seconds from 5 to 3600");
  }
  if (key == "log" || key == "debug") {
    std::optional<bool>& field = key == "log" ? f.log : f.debug;
    field = onOff(value);
    return field ? Error{} : badValue("on or off");
  }
  // The value of an unknown key is not shown: it may be a password put here.
  if (key == "password")
    return "the password is not read from this file, only from the secret file";
  return "unknown key " + quoteText(key);
}

}  // namespace

std::string agentConfigPath(const EnvLookup& env) {
  return confDir(env) + "/" + kAgentConfigFileName;
}

AgentConfigRead parseAgentConfig(std::string_view text, const std::string& path) {
  AgentConfigRead read;
  std::vector<std::string> seen;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;

    Error fault;
    size_t eq = line.find('=');
    std::string_view key = trim(line.substr(0, eq));
    if (eq == std::string_view::npos || key.empty()) {
      fault = "expected a line of the form key = value";
    } else if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      fault = "key " + quoteText(key) + " given twice";
    } else {
      fault = setKey(read.values, key, trim(line.substr(eq + 1)));
      seen.emplace_back(key);
    }
    if (fault && !read.error)
      read.error = path + ", line " + std::to_string(number) + ": " + *fault;
  }
  return read;
}

AgentConfigRead readAgentConfig(const std::string& path) {
  Result<std::string> contents = readWholeFile(path);
  if (contents.error.isNotFound()) return {};
  if (contents.error) return {{}, contents.error};
  return parseAgentConfig(contents.value, path);
}

void applyAgentConfig(const AgentConfig& file, const std::vector<std::string>& given, API& api) {
  auto onCommandLine = [&](const char* option) {
    return std::find(given.begin(), given.end(), option) != given.end();
  };
  if (file.url && !onCommandLine("url")) api.URL = *file.url;
  if (file.user && !onCommandLine("u")) api.Username = *file.user;
  if (!onCommandLine("port") && !onCommandLine("cfg")) {
    if (file.port) api.Port = *file.port;
    if (file.cfg) api.CfgPath = *file.cfg;
  }
  if (file.log && !onCommandLine("l")) api.Logging = *file.log;
  if (file.debug && !onCommandLine("debug")) api.Debug = *file.debug;
  if (file.timeout && !onCommandLine("timeout")) api.Timeout = *file.timeout;
}

}  // namespace tallowbright
