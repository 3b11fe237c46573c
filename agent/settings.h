#pragma once
// The settings of a run: the API record the options fill, the connection
// defaults, and where those defaults come from (the gatekeeper configuration
// file for the port, the deployment's secret file for the password).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/platform/error.h"
#include "agent/platform/flags.h"

// Connection settings of one run plus the session token. Filled by the option
// parser (and the configuration file), completed by fillEmptyArguments, handed
// to each server operation.
struct API {
  std::string Username;  // -u
  std::string Password;  // -p
  std::string URL;       // -url
  int64_t Port = 0;      // -port; 0 means none given
  std::string CfgPath;   // -cfg
  bool Logging = false;  // -l
  bool Debug = false;    // -debug
  // What a run needs where it gets no environment and no configuration file:
  // Checkmk's special agent on the monitoring server.
  std::string CaFile;         // -cafile
  std::string CaDir;          // -cadir
  std::string Proxy;          // -proxy; empty: the environment's, "none": direct
  int64_t Timeout = 0;        // -timeout, seconds; 0 means none given
  std::string LogFile;        // -logfile; switches the log on
  int64_t PasswordFd = -1;    // -password-fd; -1 means none given
  bool SpecialAgent = false;  // -special-agent
  std::string sessiontoken;
};

inline constexpr const char* kDefaultGatekeeperConfig =
    "/opt/Tallowbright/kelto/cfg/gatekeeper.cfg";
inline constexpr int64_t kDefaultPort = 3216;
inline constexpr const char* kDefaultConfDir = "/etc/check_mk";

inline constexpr int64_t kMinDeadlineSeconds = 5;
inline constexpr int64_t kMaxDeadlineSeconds = 3600;
inline constexpr const char* kDirectProxy = "none";

// Looks up an environment variable; no value when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
std::optional<std::string> processEnvironment(const std::string& name);

// Where the defaults are read from; tests hand in their own.
struct SettingsSources {
  std::string defaultConfigPath = kDefaultGatekeeperConfig;
  EnvLookup env = processEnvironment;
};

// Completes empty settings with defaults and logs the parameter line. Never fails.
// A special agent reads neither the gatekeeper's file nor the secret file:
// both belong to the monitored host, not to the monitoring server. Returns why
// the password stayed empty when the secret file gave none (never any of its
// contents), for a failed login to name.
std::optional<std::string> fillEmptyArguments(API& api, const SettingsSources& sources = {});

// The whole contents of a file; the error names the path and the reason, and
// is of the kind NotFound when the file does not exist.
Result<std::string> readWholeFile(const std::string& path);

// The port the gatekeeper configuration file gives; none for an empty or "0"
// "Port". The error (to be logged) names the file or the value and why.
Result<std::optional<int64_t>> portFromConfigFile(const std::string& path);

// $MK_CONFDIR, or /etc/check_mk when it is unset or empty.
std::string confDir(const EnvLookup& env);

// "$MK_CONFDIR/tallowbright_suite.secret".
std::string defaultPasswordPath(const EnvLookup& env);

// The first line of the secret file, without its line break. The error names
// the file and the reason, never any of its contents.
Result<std::string> readDefaultPassword(const EnvLookup& env);

// Whether `text` is a server address, which is then used as it is written:
// - an IPv6 address, bare or in square brackets, without a zone id;
// - an IPv4 address as four decimal parts 0..255 without leading zeros;
// - a host name: dot-separated labels of letters, digits, '-' and '_' of at
//   most 63 bytes (253 in all), none starting or ending with '-', no trailing
//   dot, and a last label that is not a number (all digits, or 0x and hex
//   digits), which resolvers would read as an IPv4 address in number form.
// Anything else would change the request address beyond its host (a '/', '?'
// or '#' moves the port into the path, an '@' names another host) or reach
// another host than the one it names ("192.168.001.010" is 192.168.1.8).
bool isServerAddress(std::string_view text);

// The address as the host of a URL: a bare IPv6 address gets its brackets.
std::string urlHost(const std::string& address);

// The option values the parser cannot judge alone (a range, a descriptor
// number), and the arguments after the options (`parsed.rest`): a special agent takes
// none, since one there would silently end the options before it; a plug-in
// ignores them. The error is the message for standard error, in the parser's form.
// A -timeout given on the command line (named in `parsed.given`) must be in
// range even when it is 0, which otherwise stands for none given.
Error checkOptionValues(const API& api, const FlagParse& parsed = {});

// Where this run logs, and whether the size guard may touch that file. A
// special agent logs only to a file it is given: the default path is not its
// own to create or remove. A file named by -logfile is never removed.
struct LogChoice {
  bool enabled = false;
  std::string path;
  bool guard = true;
  bool removable = true;  // the size guard may remove it when over the limit
};
LogChoice logChoice(const API& api, const std::string& defaultPath);

// Reads the password from the -password-fd descriptor in plain text (one line
// break at its end dropped) and puts its base64 form, which the gatekeeper
// expects, into `api.Password`. Nothing to do without -password-fd. The
// error names the descriptor, never the password.
Error readPasswordFromDescriptor(API& api, std::chrono::steady_clock::time_point deadline);
