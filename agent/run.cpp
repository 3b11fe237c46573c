#include "agent/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "agent/config_file.h"
#include "agent/options.h"
#include "agent/platform/proc_title.h"
#include "agent/platform/time_text.h"
#include "agent/section.h"

namespace {

constexpr const char* kProgramName = "tallowbright_suite_agent";

// Writes all of `text`; the errno of a failure, none when all of it went out.
std::optional<int> writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return std::nullopt;
}

// Logs that memory ran out in `step`; a second failure to allocate while
// doing so must not escape the handler.
void logOutOfMemory(const char* step) noexcept {
  try {
    log(std::string("out of memory in the ") + step);
  } catch (...) {
  }
}

// The steps after the log is prepared, with the status each ends the run with
// when it fails. Completing the settings belongs to the login.
int runSteps(API& api, const HttpOptions& http, const RunContext& context, int& status) {
  const RunOperations& ops = context.operations;
  status = 2;
  fillEmptyArguments(api, context.settings);
  if (Error err = ops.login(api, http)) {
    log(*err);
    return 2;
  }
  status = 3;
  Result<Info> info = ops.getSystemCounter(api, http);
  if (info.error) {
    log(*info.error);
    return 3;
  }
  status = 4;
  Result<ServerStatus> systemstatus = ops.getServerStatus(api, http);
  if (systemstatus.error) {
    log(*systemstatus.error);
    return 4;
  }
  status = 5;
  Result<SystemInfo> systeminfo = ops.getSystemInfo(api, http);
  if (systeminfo.error) {
    log(*systeminfo.error);
    return 5;
  }

  // The section is built whole and written at once, after every query
  // succeeded. The agent must not take a cut section for a whole one.
  status = 1;
  std::string section;
  printAgentSection(section, info.value.Data.CounterInfo, systemstatus.value, systeminfo.value);
  int ended = 0;
  if (std::optional<int> err = writeAll(context.outFd, section)) {
    log(std::string("cannot write the section to standard output: ") + std::strerror(*err));
    ended = 1;
  }

  // The session is closed either way; the logout's outcome changes nothing.
  status = ended;
  ops.logout(api, http);
  return ended;
}

const char* stepName(int status) {
  switch (status) {
    case 2:
      return "login";
    case 3:
      return "SystemCounter query";
    case 4:
      return "ServerStatus query";
    case 5:
      return "SystemInfo query";
    case 1:
      return "section";
    default:
      return "logout";
  }
}

// The configuration file, the log and the deadline, then the steps.
int runAfterOptions(API& api, const std::vector<std::string>& given,
                    std::chrono::steady_clock::time_point started, const RunContext& context,
                    int& status) {
  // The file may switch the log on, so it is read before the log is prepared.
  ConfigFileRead config;
  if (!api.SpecialAgent) config = readConfigFile(configFilePath(context.settings.env));
  applyConfigFile(config.values, given, api);

  const LogChoice logTo = logChoice(api, context.logFile);
  loggingenabled = logTo.enabled;
  logPath = logTo.path;
  if (logTo.guard) checkAndClearLog();
  const std::string bar(20, '=');
  log(bar + formatTimePoint(nowWithMonotonic()) + bar);

  if (config.error) {
    log(*config.error);
    writeAll(context.errFd, *config.error + "\n");
    return 2;
  }

  HttpOptions http = context.http;
  const std::chrono::seconds length = api.Timeout != 0 ? std::chrono::seconds(api.Timeout)
                                      : config.values.timeout
                                          ? std::chrono::seconds(*config.values.timeout)
                                          : context.deadline;
  http.deadline = started + length;
  http.deadlineSeconds = length.count();
  if (!api.CaFile.empty()) http.caFile = api.CaFile;
  if (!api.CaDir.empty()) http.caDir = api.CaDir;
  if (!api.Proxy.empty()) http.proxy = api.Proxy == kDirectProxy ? "" : api.Proxy;

  if (Error err = readPasswordFromDescriptor(api, *http.deadline)) {
    log(*err);
    writeAll(context.errFd, *err + "\n");
    return 2;
  }
  return runSteps(api, http, context, status);
}

}  // namespace

int runWithArguments(const std::vector<std::string>& args, const RunContext& context) {
  const auto started = std::chrono::steady_clock::now();
  const std::string program = args.empty() ? kProgramName : args[0];

  API api;
  std::vector<Flag> options = defineOptions(api);
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  FlagParse parsed = parseFlags(options, rest);
  // Help and rejected command lines end here, before the log is touched.
  if (parsed.outcome == FlagOutcome::Help) {
    writeAll(context.errFd, optionsUsage(program));
    return 0;
  }
  if (parsed.outcome == FlagOutcome::Accepted) {
    if (Error err = checkOptionValues(api)) {
      parsed.outcome = FlagOutcome::Rejected;
      parsed.message = *err;
    }
  }
  if (parsed.outcome == FlagOutcome::Rejected) {
    writeAll(context.errFd, parsed.message + "\n" + optionsUsage(program));
    return 2;
  }

  int status = 2;  // what a failed allocation ends the run with: the step's status
  try {
    return runAfterOptions(api, parsed.given, started, context, status);
  } catch (const std::bad_alloc&) {
    // Nothing on standard error: the log alone tells why, the status which step.
    logOutOfMemory(stepName(status));
    return status;
  }
}

int runAgent(int argc, char** argv) {
  // A closed standard descriptor would be taken by the next file or socket the
  // run opens; read-only /dev/null holds its place and makes writes fail.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) ::close(held);
    }
  }
  // A reader that went away shows as a failed write, not as a killed run.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args = copyArguments(argc, argv);
  showInvocationNameOnly(argc, argv);
  return runWithArguments(args);
}
