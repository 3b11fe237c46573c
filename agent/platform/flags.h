#pragma once
// A command-line option parser whose options write straight into the fields
// they are bound to. It never prints and never exits: the caller turns the
// outcome into output and an exit status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/platform/error.h"

namespace tallowbright {

// One option: its name (without hyphens), its help text and the field it fills.
// The field's type decides the option's kind: text, integer or switch.
struct Flag {
  std::string name;
  std::string help;
  std::variant<std::string*, int64_t*, bool*> target;
};

enum class FlagOutcome { Accepted, Help, Rejected };

struct FlagParse {
  FlagOutcome outcome = FlagOutcome::Accepted;
  std::string message;  // the rejection message, without a line feed
  // The names of the options the command line set, each once, in first-seen
  // order: lets other sources of settings give way to the command line.
  std::vector<std::string> given;
  // The arguments after the options (after "--", which ends them and is
  // dropped, or from the first argument that is not an option).
  std::vector<std::string> rest;
};

// Parses `args` (the arguments after the invocation name) into the bound fields.
FlagParse parseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args);

// "Usage of <program>:" and one entry per option, sorted by name.
std::string flagUsage(std::string_view program, const std::vector<Flag>& flags);

// An integer option's value (parseOptionInteger's syntax). Errors: "parse
// error" and "value out of range".
Result<int64_t> parseFlagInteger(std::string_view text);

// The twelve truth values; anything else gives no value.
std::optional<bool> parseTruthValue(std::string_view text);

}  // namespace tallowbright
