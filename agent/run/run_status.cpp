#include "agent/run/run_status.h"

#include "agent/platform/text.h"

namespace tallowbright {

namespace {

// A failed query's own text already starts with "<step text> failed: ";
// the messages add that themselves.
std::string_view withoutStepPrefix(const RunStep& step, std::string_view error) {
  const std::string prefix = std::string(step.text) + " failed: ";
  if (error.starts_with(prefix)) error.remove_prefix(prefix.size());
  return error;
}

}  // namespace

std::string oneLineCause(std::string_view error) {
  return oneLineText(error, kMaxCauseBytes);
}

std::string runStatusSection(const RunStep& step, std::string_view error) {
  std::string section = kRunStatusHeader;
  section += '\n';
  section += std::to_string(step.status);
  section += '|';
  section += step.name;
  section += '|';
  section += oneLineCause(withoutStepPrefix(step, error));
  section += '\n';
  return section;
}

std::string failureLine(std::string_view program, const RunStep& step, std::string_view error) {
  std::string line(program);
  line += ": ";
  line += step.text;
  line += " failed: ";
  line += oneLineCause(withoutStepPrefix(step, error));
  line += '\n';
  return line;
}

bool writesRunStatusSection(Caller caller) {
  return caller != Caller::SpecialAgent;
}

int failedRunExitStatus(Caller caller, const RunStep& step) {
  return caller == Caller::CheckmkAgent ? 0 : step.status;
}

}  // namespace tallowbright
