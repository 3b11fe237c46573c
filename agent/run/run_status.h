#pragma once
// The run-status section: what a failed run writes in place of the main
// section, so that the monitoring side sees which step failed and why; and how
// a failed run ends for whoever started it.
//
//   <<<tallowbright_suite_run:sep(124)>>>
//   <status>|<step>|<cause>
#include <cstddef>
#include <string>
#include <string_view>

namespace tallowbright {

inline constexpr const char* kRunStatusHeader = "<<<tallowbright_suite_run:sep(124)>>>";
inline constexpr size_t kMaxCauseBytes = 300;

// A step of the run that can fail it.
struct RunStep {
  int status;             // the exit status a failure of the step ends the run with
  std::string_view name;  // the step field of the section
  std::string_view text;  // how messages name it: "<text> failed: <cause>"
};

inline constexpr RunStep kOptionsStep{2, "options", "command line"};
inline constexpr RunStep kConfigurationStep{2, "configuration", "configuration"};
inline constexpr RunStep kLoginStep{2, "login", "login"};
inline constexpr RunStep kSystemCounterStep{3, "system_counter", "SystemCounter query"};
inline constexpr RunStep kServerStatusStep{4, "server_status", "ServerStatus query"};
inline constexpr RunStep kSystemInfoStep{5, "system_info", "SystemInfo query"};

// An error text made one line for the section and standard error: valid UTF-8
// (invalid bytes as U+FFFD), each control byte as a blank, and at most
// kMaxCauseBytes, cut at a character boundary and ended with "...".
std::string oneLineCause(std::string_view error);

// The whole section for a failure of `step` with the error text `error`.
std::string runStatusSection(const RunStep& step, std::string_view error);

// "<program>: <step text> failed: <cause>" and a line feed.
std::string failureLine(std::string_view program, const RunStep& step, std::string_view error);

// The section and the line of a step that ran out of memory, with the cause
// "out of memory in the <step text>", written to `fd` without taking any
// memory: the run may have none left. What the descriptor does not take at
// once is lost.
void writeOutOfMemorySection(int fd, const RunStep& step) noexcept;
void writeOutOfMemoryLine(int fd, std::string_view program, const RunStep& step) noexcept;

// The cause of an out-of-memory end, as the two writers above put it.
inline constexpr std::string_view kOutOfMemoryIn = "out of memory in the";

// Who started the run, which decides how a failure reaches the reader.
enum class Caller {
  Hand,          // statuses as documented, the section and the cause line
  CheckmkAgent,  // the agent keeps a cached plug-in's output only after exit 0
  SpecialAgent,  // Checkmk drops the output of a failed special agent
};

// Whether a failed run writes the run-status section: not for a special
// agent, whose failure Checkmk reads from the exit status and the last line
// of standard error alone.
bool writesRunStatusSection(Caller caller);

// The exit status of a failed step: the step's own, but 0 under the Checkmk
// agent, so that the run-status section survives the agent's cache.
int failedRunExitStatus(Caller caller, const RunStep& step);

}  // namespace tallowbright
