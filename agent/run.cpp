#include "agent/run.h"

#include <unistd.h>

#include <cerrno>

#include "agent/api.h"
#include "agent/logger.h"
#include "agent/options.h"
#include "agent/platform/proc_title.h"
#include "agent/platform/time_text.h"
#include "agent/section.h"

namespace {

constexpr const char* kProgramName = "tallowbright_suite_agent";

// Writes all of `text`; output failures are ignored, there is no one to tell.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

int runWithArguments(const std::vector<std::string>& args, int outFd, int errFd) {
  const std::string program = args.empty() ? kProgramName : args[0];

  API api;
  std::vector<Flag> options = defineOptions(api);
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  FlagParse parsed = parseFlags(options, rest);
  // Help and rejected command lines end here, before the log is touched.
  if (parsed.outcome == FlagOutcome::Help) {
    writeAll(errFd, optionsUsage(program));
    return 0;
  }
  if (parsed.outcome == FlagOutcome::Rejected) {
    writeAll(errFd, parsed.message + "\n" + optionsUsage(program));
    return 2;
  }

  loggingenabled = api.Logging;
  logPath = kLogFilePath;
  checkAndClearLog();
  const std::string bar(20, '=');
  log(bar + formatTimePoint(nowWithMonotonic()) + bar);

  if (Error err = login(api)) {
    log(*err);
    return 2;
  }
  Result<Info> info = getSystemCounter(api);
  if (info.error) {
    log(*info.error);
    return 3;
  }
  Result<ServerStatus> systemstatus = getServerStatus(api);
  if (systemstatus.error) {
    log(*systemstatus.error);
    return 4;
  }
  Result<SystemInfo> systeminfo = getSystemInfo(api);
  if (systeminfo.error) {
    log(*systeminfo.error);
    return 5;
  }

  // The section is built whole and written at once, after every query succeeded.
  std::string section;
  printAgentSection(section, info.value.Data.CounterInfo, systemstatus.value, systeminfo.value);
  writeAll(outFd, section);

  logout(api);  // its outcome does not change the status
  return 0;
}

int runAgent(int argc, char** argv) {
  const std::vector<std::string> args = copyArguments(argc, argv);
  showInvocationNameOnly(argc, argv);
  return runWithArguments(args);
}
