#include "agent/run/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "agent/platform/fd_write.h"
#include "agent/platform/flags.h"
#include "agent/platform/memory_reserve.h"
#include "agent/platform/proc_title.h"
#include "agent/platform/time_text.h"
#include "agent/run/run_status.h"
#include "agent/section/section.h"
#include "agent/section/software_section.h"
#include "agent/settings/agent_config.h"
#include "agent/settings/option_values.h"
#include "agent/settings/options.h"
#include "agent/settings/password_descriptor.h"

namespace tallowbright {

namespace {

constexpr const char* kProgramName = "tallowbright_suite_agent";

// The line of a run that ran out of memory before its log was prepared; it
// needs no memory of its own.
void writeOutOfMemoryLine(int fd) noexcept {
  constexpr std::string_view kLine =
      "tallowbright_suite_agent: command line failed: out of memory in the command line\n";
  (void)!::write(fd, kLine.data(), kLine.size());
}

std::string outOfMemoryText(std::string_view what) {
  return "out of memory in the " + std::string(what);
}

// Logs that memory ran out in `what`; a second failure to allocate while
// doing so must not escape.
void logOutOfMemory(std::string_view what) noexcept {
  try {
    log(outOfMemoryText(what));
  } catch (...) {
  }
}

// Who started the run: a special agent says so on its command line, the
// Checkmk agent hands every plug-in a non-empty MK_LIBDIR.
Caller callerOf(bool specialAgent, const RunContext& context) {
  if (specialAgent) return Caller::SpecialAgent;
  const std::optional<std::string> libDir = context.settings.env("MK_LIBDIR");
  return libDir && !libDir->empty() ? Caller::CheckmkAgent : Caller::Hand;
}

// Whether a command line the parser rejected asks for special-agent mode: the
// parser stops at the fault, which may come before the switch.
bool namesSpecialAgent(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::string_view name = arg;
    if (name.starts_with("--")) name.remove_prefix(1);
    if (name == "-special-agent") return true;
    if (name.starts_with("-special-agent=")) {
      return parseTruthValue(name.substr(name.find('=') + 1)).value_or(false);
    }
  }
  return false;
}

// Writes the status section of a failed step in place of the main section.
// It only adds to what the status tells, so failing to write it changes nothing.
void writeRunStatus(const RunContext& context, Caller caller, const RunStep& step,
                    const Error& error, bool logReady) noexcept {
  if (!writesRunStatusSection(caller)) return;
  try {
    Error err = writeAll(context.outFd, runStatusSection(step, error.cause()));
    if (err && logReady) log("cannot write the status section to standard output: " + *err);
  } catch (...) {
  }
}

// Ends the run after a request step failed: the error as the log's last line,
// the status section, and the cause on standard error.
int failedStep(const RunContext& context, Caller caller, const RunStep& step,
               const Error& error) noexcept {
  try {
    log(*error);
  } catch (...) {
  }
  writeRunStatus(context, caller, step, error, true);
  try {
    writeAll(context.errFd, failureLine(kProgramName, step, error.cause()));
  } catch (...) {
  }
  return failedRunExitStatus(caller, step);
}

// Ends the run when the settings are unusable before any request: the
// message as the log's last line, and on standard error the line that names
// the step, as every failure's does.
int failedSettings(const RunContext& context, Caller caller, const Error& error) {
  log(*error);
  writeRunStatus(context, caller, kConfigurationStep, error, true);
  writeAll(context.errFd, failureLine(kProgramName, kConfigurationStep, error.cause()));
  return failedRunExitStatus(caller, kConfigurationStep);
}

int outOfMemoryIn(const RunContext& context, Caller caller, const RunStep& step) noexcept {
  try {
    return failedStep(context, caller, step, Error::outOfMemory(outOfMemoryText(step.text)));
  } catch (...) {
    return failedRunExitStatus(caller, step);
  }
}

// A failed login without a password says why there was none: the secret
// file's fault is the one to mend, not the password.
Error withNoPasswordNote(Error error, const std::string& noPassword) {
  const std::string note = " (no password: " + noPassword + ")";
  std::string cause = error.cause() + note;
  *error += note;
  return std::move(error).withCause(std::move(cause));
}

// What the request steps share: the settings, the bounds, and the replies.
struct Session {
  API& api;
  const HttpOptions& http;
  const RunContext& context;
  Result<Info> info{};
  Result<ServerStatus> systemstatus{};
  Result<SystemInfo> systeminfo{};
};

// A step that talks to the server, with the status it ends the run with when
// it fails. Completing the settings belongs to the login.
struct RequestStep {
  const RunStep& step;
  Error (*operation)(Session&);
};

const RequestStep kRequestSteps[] = {
    {kLoginStep,
     [](Session& s) {
       const std::optional<std::string> noPassword = fillEmptyArguments(s.api, s.context.settings);
       // The process list shows where a special agent connects (its URL less
       // "https://"), once that is known; the options stay hidden.
       if (s.api.SpecialAgent) showTitleWords({"-special-agent", endpoint(s.api, "").substr(8)});
       Error err = s.context.operations.login(s.api, s.http);
       if (err && noPassword) err = withNoPasswordNote(std::move(err), *noPassword);
       return err;
     }},
    {kSystemCounterStep,
     [](Session& s) {
       s.info = s.context.operations.getSystemCounter(s.api, s.http);
       return s.info.error;
     }},
    {kServerStatusStep,
     [](Session& s) {
       s.systemstatus = s.context.operations.getServerStatus(s.api, s.http);
       return s.systemstatus.error;
     }},
    {kSystemInfoStep,
     [](Session& s) {
       s.systeminfo = s.context.operations.getSystemInfo(s.api, s.http);
       return s.systeminfo.error;
     }},
};

// The steps after the log is prepared, then the section and the logout.
int runSteps(API& api, const HttpOptions& http, const RunContext& context, Caller caller) {
  Session session{api, http, context};
  for (const RequestStep& s : kRequestSteps) {
    Error err;
    try {
      err = s.operation(session);
    } catch (const std::bad_alloc&) {
      return outOfMemoryIn(context, caller, s.step);
    }
    if (err) return failedStep(context, caller, s.step, err);
  }

  // The section is built whole and written at once, after every query
  // succeeded. The agent must not take a cut section for a whole one.
  int ended = 0;
  try {
    std::string section;
    printAgentSection(section, session.info.value.Data.CounterInfo, session.systemstatus.value,
                      session.systeminfo.value);
    printSoftwareSection(section, session.systeminfo.value);
    // A pipe that takes the section piece by piece is waited on, up to the deadline.
    if (Error err = writeAll(context.outFd, section, http.deadline)) {
      log("cannot write the section to standard output: " + *err);
      ended = 1;
    }
  } catch (const std::bad_alloc&) {
    logOutOfMemory("section");
    ended = 1;
  }

  // The session is closed either way; the logout's outcome changes nothing.
  try {
    context.operations.logout(api, http);
  } catch (const std::bad_alloc&) {
    logOutOfMemory("logout");
  }
  return ended;
}

// The configuration file, the log and the deadline, then the steps.
int runAfterOptions(API& api, const std::vector<std::string>& given,
                    std::chrono::steady_clock::time_point started, const RunContext& context) {
  HttpOptions http;
  Caller caller = api.SpecialAgent ? Caller::SpecialAgent : Caller::Hand;
  try {
    caller = callerOf(api.SpecialAgent, context);
    // The file may switch the log on, so it is read before the log is prepared.
    AgentConfigRead config;
    if (!api.SpecialAgent) config = readAgentConfig(agentConfigPath(context.settings.env));
    applyAgentConfig(config.values, given, api);

    const LogChoice logTo = logChoice(api, context.logFile);
    loggingenabled = logTo.enabled;
    logPath = logTo.path;
    if (Error kept = logTo.guard ? checkAndClearLog(logTo.removable) : Error{})
      writeAll(context.errFd, std::string(kProgramName) + ": " + *kept + "\n");
    const std::string bar(20, '=');
    log(bar + formatTimePoint(nowWithMonotonic()) + bar);

    if (config.error) return failedSettings(context, caller, config.error);

    http = context.http;
    const std::chrono::seconds length = api.Timeout != 0 ? std::chrono::seconds(api.Timeout)
                                        : config.values.timeout
                                            ? std::chrono::seconds(*config.values.timeout)
                                            : context.deadline;
    http.deadline = started + length;
    http.deadlineSeconds = length.count();
    if (!api.CaFile.empty()) http.caFile = api.CaFile;
    if (!api.CaDir.empty()) http.caDir = api.CaDir;
    if (!api.Proxy.empty()) http.proxy = api.Proxy == kDirectProxy ? "" : api.Proxy;

    if (Error err = readPasswordFromDescriptor(api, *http.deadline))
      return failedSettings(context, caller, err);
  } catch (const std::bad_alloc&) {
    return outOfMemoryIn(context, caller, kConfigurationStep);
  }
  return runSteps(api, http, context, caller);
}

}  // namespace

int runWithArguments(const std::vector<std::string>& args, const RunContext& context) {
  const auto started = std::chrono::steady_clock::now();
  API api;
  FlagParse parsed;
  try {
    const std::string program = args.empty() ? kProgramName : args[0];
    std::vector<Flag> options = defineOptions(api);
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    parsed = parseFlags(options, rest);
    // Help and rejected command lines end here, before the log is touched.
    if (parsed.outcome == FlagOutcome::Help) {
      writeAll(context.errFd, optionsUsage(program));
      return 0;
    }
    if (parsed.outcome == FlagOutcome::Accepted) {
      if (Error err = checkOptionValues(api, parsed)) {
        parsed.outcome = FlagOutcome::Rejected;
        parsed.message = *err;
      }
    }
    if (parsed.outcome == FlagOutcome::Rejected) {
      const Caller caller = callerOf(api.SpecialAgent || namesSpecialAgent(rest), context);
      writeRunStatus(context, caller, kOptionsStep, parsed.message, false);
      // A special agent's message must be the last line of standard error.
      writeAll(context.errFd, caller == Caller::SpecialAgent
                                  ? failureLine(kProgramName, kOptionsStep, parsed.message)
                                  : parsed.message + "\n" + optionsUsage(program));
      return failedRunExitStatus(caller, kOptionsStep);
    }
  } catch (const std::bad_alloc&) {
    // With so little memory that even the options do not fit, a second
    // failed allocation could not be thrown: the one line is a constant.
    writeOutOfMemoryLine(context.errFd);
    return kOptionsStep.status;
  }
  return runAfterOptions(api, parsed.given, started, context);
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
  // Loaded with too little memory left to throw, the run can only be on its command line.
  onOutOfMemoryWithoutReserve([]() noexcept {
    writeOutOfMemoryLine(STDERR_FILENO);
    ::_exit(kOptionsStep.status);
  });
  // A reader that went away shows as a failed write, not as a killed run.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  try {
    args = copyArguments(argc, argv);
  } catch (const std::bad_alloc&) {
    writeOutOfMemoryLine(STDERR_FILENO);
    return kOptionsStep.status;
  }
  showInvocationNameOnly(argc, argv);
  return runWithArguments(args);
}

}  // namespace tallowbright
