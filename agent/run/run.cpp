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

// A failed login without a password says why there was none: the secret
// file's fault is the one to mend, not the password.
Error withNoPasswordNote(Error error, const std::string& noPassword) {
  const std::string note = " (no password: " + noPassword + ")";
  std::string cause = error.cause() + note;
  *error += note;
  return std::move(error).withCause(std::move(cause));
}

// One run: its settings and bounds, who started it, where it stands, and the
// replies. Where it stands decides how the run ends when memory runs out.
struct Run {
  explicit Run(const RunContext& c) : context(c) {}
  const RunContext& context;
  API api;
  HttpOptions http;
  Caller caller = Caller::Hand;
  // The step that a failure would be reported for; none while the command
  // line is read, before anything but the one constant line can be written.
  const RunStep* step = nullptr;
  bool ending = false;          // a failure's outputs are being written
  bool writingSection = false;  // every query succeeded
  Result<Info> info{};
  Result<ServerStatus> systemstatus{};
  Result<SystemInfo> systeminfo{};
};

// Ends the run after its step failed: the error as the log's last line, the
// status section in place of the main one, and the cause on standard error.
// Failing to write them changes nothing: they only add to what the status tells.
int failed(Run& run, const Error& error) {
  run.ending = true;
  const RunStep& step = *run.step;
  log(*error);
  if (writesRunStatusSection(run.caller)) {
    if (Error err = writeAll(run.context.outFd, runStatusSection(step, error.cause())))
      log("cannot write the status section to standard output: " + *err);
  }
  writeAll(run.context.errFd, failureLine(kProgramName, step, error.cause()));
  return failedRunExitStatus(run.caller, step);
}

// The session is closed either way; the logout's outcome changes nothing.
void logoutQuietly(Run& run) noexcept {
  try {
    run.context.operations.logout(run.api, run.http);
  } catch (const std::bad_alloc&) {
    log(kOutOfMemoryIn, "logout");
  }
}

// How a run that found no memory ends, with what it can still write: the
// out-of-memory cause for the step it was in, or, after every query
// succeeded, no section but the logout.
int outOfMemory(Run& run) noexcept {
  if (run.writingSection) {
    log(kOutOfMemoryIn, "section");
    logoutQuietly(run);
    return 1;
  }
  const RunStep& step = run.step ? *run.step : kOptionsStep;
  if (run.ending) return failedRunExitStatus(run.caller, step);
  if (!run.step) {
    writeOutOfMemoryLine(run.context.errFd, kProgramName, kOptionsStep);
    return kOptionsStep.status;
  }
  log(kOutOfMemoryIn, step.text);
  if (writesRunStatusSection(run.caller)) writeOutOfMemorySection(run.context.outFd, step);
  writeOutOfMemoryLine(run.context.errFd, kProgramName, step);
  return failedRunExitStatus(run.caller, step);
}

// A step that talks to the server, with the status it ends the run with when
// it fails. Completing the settings belongs to the login.
struct RequestStep {
  const RunStep& step;
  Error (*operation)(Run&);
};

const RequestStep kRequestSteps[] = {
    {kLoginStep,
     [](Run& r) {
       const std::optional<std::string> noPassword = fillEmptyArguments(r.api, r.context.settings);
       // The process list shows where a special agent connects (its URL less
       // "https://"), once that is known; the options stay hidden.
       if (r.api.SpecialAgent) showTitleWords({"-special-agent", endpoint(r.api, "").substr(8)});
       Error err = r.context.operations.login(r.api, r.http);
       if (err && noPassword) err = withNoPasswordNote(std::move(err), *noPassword);
       return err;
     }},
    {kSystemCounterStep,
     [](Run& r) {
       r.info = r.context.operations.getSystemCounter(r.api, r.http);
       return r.info.error;
     }},
    {kServerStatusStep,
     [](Run& r) {
       r.systemstatus = r.context.operations.getServerStatus(r.api, r.http);
       return r.systemstatus.error;
     }},
    {kSystemInfoStep,
     [](Run& r) {
       r.systeminfo = r.context.operations.getSystemInfo(r.api, r.http);
       return r.systeminfo.error;
     }},
};

// The steps after the log is prepared, then the section and the logout.
int runSteps(Run& run) {
  for (const RequestStep& s : kRequestSteps) {
    run.step = &s.step;
    if (Error err = s.operation(run)) return failed(run, err);
  }

  // The section is built whole and written at once, after every query
  // succeeded. The agent must not take a cut section for a whole one.
  run.writingSection = true;
  int ended = 0;
  std::string section;
  printAgentSection(section, run.info.value.Data.CounterInfo, run.systemstatus.value,
                    run.systeminfo.value);
  printSoftwareSection(section, run.systeminfo.value);
  // A pipe that takes the section piece by piece is waited on, up to the deadline.
  if (Error err = writeAll(run.context.outFd, section, run.http.deadline)) {
    log("cannot write the section to standard output: " + *err);
    ended = 1;
  }
  run.writingSection = false;
  logoutQuietly(run);
  return ended;
}

// The configuration file, the log and the deadline, then the steps.
int runAfterOptions(Run& run, const std::vector<std::string>& given,
                    std::chrono::steady_clock::time_point started) {
  API& api = run.api;
  const RunContext& context = run.context;
  run.step = &kConfigurationStep;
  run.caller = callerOf(api.SpecialAgent, context);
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

  if (config.error) return failed(run, config.error);

  run.http = context.http;
  const std::chrono::seconds length =
      api.Timeout != 0 ? std::chrono::seconds(api.Timeout) : context.deadline;
  run.http.deadline = started + length;
  run.http.deadlineSeconds = length.count();
  if (!api.CaFile.empty()) run.http.caFile = api.CaFile;
  if (!api.CaDir.empty()) run.http.caDir = api.CaDir;
  if (!api.Proxy.empty()) run.http.proxy = api.Proxy == kDirectProxy ? "" : api.Proxy;

  if (Error err = readPasswordFromDescriptor(api, *run.http.deadline)) return failed(run, err);
  return runSteps(run);
}

// The command line, then the rest of the run.
int runFromCommandLine(Run& run, const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  const RunContext& context = run.context;
  const std::string program = args.empty() ? kProgramName : args[0];
  std::vector<Flag> options = defineOptions(run.api);
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  FlagParse parsed = parseFlags(options, rest);
  // Help and rejected command lines end here, before the log is touched.
  if (parsed.outcome == FlagOutcome::Help) {
    writeAll(context.errFd, optionsUsage(program));
    return 0;
  }
  if (parsed.outcome == FlagOutcome::Accepted) {
    if (Error err = checkOptionValues(run.api, parsed)) {
      parsed.outcome = FlagOutcome::Rejected;
      parsed.message = *err;
    }
  }
  if (parsed.outcome == FlagOutcome::Rejected) {
    const Caller caller = callerOf(run.api.SpecialAgent || namesSpecialAgent(rest), context);
    if (writesRunStatusSection(caller))
      writeAll(context.outFd, runStatusSection(kOptionsStep, parsed.message));
    // A special agent's message must be the last line of standard error.
    writeAll(context.errFd, caller == Caller::SpecialAgent
                                ? failureLine(kProgramName, kOptionsStep, parsed.message)
                                : parsed.message + "\n" + optionsUsage(program));
    return failedRunExitStatus(caller, kOptionsStep);
  }
  return runAfterOptions(run, parsed.given, started);
}

// Runs `body`, the whole run after the process set-up. The one place a run
// short of memory ends: every step allocates freely.
template <class Body>
int guarded(Run& run, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return outOfMemory(run);
  }
}

}  // namespace

int runWithArguments(const std::vector<std::string>& args, const RunContext& context) {
  Run run(context);
  return guarded(run, [&] { return runFromCommandLine(run, args); });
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
    writeOutOfMemoryLine(STDERR_FILENO, kProgramName, kOptionsStep);
    ::_exit(kOptionsStep.status);
  });
  // A reader that went away shows as a failed write, not as a killed run.
  ::signal(SIGPIPE, SIG_IGN);
  const RunContext context;
  Run run(context);
  return guarded(run, [&] {
    const std::vector<std::string> args = copyArguments(argc, argv);
    showInvocationNameOnly(argc, argv);
    return runFromCommandLine(run, args);
  });
}

}  // namespace tallowbright
