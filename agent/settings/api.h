#pragma once
// The settings of one run: the record the command-line options and the
// agent's configuration file fill, and the bounds of its values.
#include <cstdint>
#include <string>

namespace tallowbright {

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

inline constexpr int64_t kDefaultPort = 3216;
inline constexpr int64_t kMinDeadlineSeconds = 5;
inline constexpr int64_t kMaxDeadlineSeconds = 3600;
inline constexpr const char* kDirectProxy = "none";

}  // namespace tallowbright
