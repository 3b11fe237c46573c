#pragma once
// The run sequence: title, options, configuration file, log, settings, login,
// three queries, section, logout. Returns the exit status: 0 the section was
// written (also after help), 1 the section could not be written whole, 2 the
// command line or the configuration file was rejected or the login failed,
// 3, 4, 5 the counter, status or system information query failed. A failed
// run (2 to 5) writes the run-status section in place of the main one and its
// cause on standard error. Started by the Checkmk agent (a non-empty
// MK_LIBDIR), a failed run ends with 0 instead; as a special agent it writes
// no section, only the cause as the last line of standard error.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "agent/platform/log.h"
#include "agent/session/session.h"
#include "agent/settings/agent_config.h"
#include "agent/settings/api.h"
#include "agent/settings/defaults.h"
#include "agent/settings/log_choice.h"

namespace tallowbright {

int runAgent(int argc, char** argv);

// The server operations the run calls; tests put in faulty ones.
struct RunOperations {
  std::function<Error(API&, const HttpOptions&)> login = tallowbright::login;
  std::function<Result<Info>(const API&, const HttpOptions&)> getSystemCounter =
      tallowbright::getSystemCounter;
  std::function<Result<ServerStatus>(const API&, const HttpOptions&)> getServerStatus =
      tallowbright::getServerStatus;
  std::function<Result<SystemInfo>(const API&, const HttpOptions&)> getSystemInfo =
      tallowbright::getSystemInfo;
  std::function<Error(API&, const HttpOptions&)> logout = tallowbright::logout;
};

// What a run reads and writes besides its arguments; the defaults are the
// real program's.
struct RunContext {
  int outFd = 1;  // the section
  int errFd = 2;  // the parser's message, or the one line of a failure
  std::string logFile = kLogFilePath;
  SettingsSources settings;  // MK_CONFDIR and the default gatekeeper file
  HttpOptions http;          // trusted CAs and bounds; the run adds its deadline
  // The whole run's length when the configuration file sets no timeout.
  std::chrono::seconds deadline{kDefaultDeadlineSeconds};
  RunOperations operations;
};

// The run after the process title is set, on the program's own copy of the
// arguments (invocation name first).
int runWithArguments(const std::vector<std::string>& args, const RunContext& context = {});

}  // namespace tallowbright
