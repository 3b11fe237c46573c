#include "agent/platform/flags.h"

#include <algorithm>
#include <utility>

#include "agent/platform/integer_syntax.h"
#include "agent/platform/text.h"

namespace tallowbright {

namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

FlagParse rejected(std::string message) {
  return {FlagOutcome::Rejected, std::move(message), {}, {}};
}

}  // namespace

std::optional<bool> parseTruthValue(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "false" || t == "FALSE" || t == "False")
    return false;
  return std::nullopt;
}

Result<int64_t> parseFlagInteger(std::string_view text) {
  const IntegerRead n = parseOptionInteger(text);
  switch (n.fault) {
    case IntegerFault::None:
      break;
    case IntegerFault::Syntax:
      return {{}, std::string(kParseError)};
    case IntegerFault::Range:
      return {{}, std::string(kRangeError)};
  }
  return {n.value, std::nullopt};
}

FlagParse parseFlags(const std::vector<Flag>& flags, const std::vector<std::string>& args) {
  std::vector<std::string> given;
  auto set = [&](const std::string& name) {
    if (std::find(given.begin(), given.end(), name) == given.end()) given.push_back(name);
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // a non-option or "-" alone ends reading
    size_t hyphens = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends reading and is itself consumed
        ++i;
        break;
      }
      hyphens = 2;
    }
    std::string name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return rejected("bad flag syntax: " + arg);
    ++i;

    std::optional<std::string> value;
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }

    auto flag =
        std::find_if(flags.begin(), flags.end(), [&](const Flag& f) { return f.name == name; });
    if (flag == flags.end()) {
      if (name == "help" || name == "h") return {FlagOutcome::Help, {}, {}, {}};
      return rejected("flag provided but not defined: -" + name);
    }

    if (bool* const* sw = std::get_if<bool*>(&flag->target)) {
      if (!value) {
        **sw = true;
        set(name);
        continue;
      }
      std::optional<bool> truth = parseTruthValue(*value);
      if (!truth) {
        return rejected("invalid boolean value " + quoteText(*value) + " for -" + name + ": " +
                        std::string(kParseError));
      }
      **sw = *truth;
      set(name);
      continue;
    }

    // Text and integer options take the next argument when no "=" value was given,
    // even one that begins with "-".
    if (!value) {
      if (i == args.size()) return rejected("flag needs an argument: -" + name);
      value = args[i++];
    }
    if (std::string* const* text = std::get_if<std::string*>(&flag->target)) {
      **text = *value;
    } else {
      Result<int64_t> n = parseFlagInteger(*value);
      if (n.error) {
        return rejected("invalid value " + quoteText(*value) + " for flag -" + name + ": " +
                        *n.error);
      }
      *std::get<int64_t*>(flag->target) = n.value;
    }
    set(name);
  }
  return {FlagOutcome::Accepted, {}, std::move(given), {args.begin() + i, args.end()}};
}

std::string flagUsage(std::string_view program, const std::vector<Flag>& flags) {
  std::vector<const Flag*> sorted;
  for (const Flag& f : flags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out = "Usage of " + std::string(program) + ":\n";
  for (const Flag* f : sorted) {
    std::string entry = "  -" + f->name;
    if (std::holds_alternative<std::string*>(f->target)) entry += " string";
    if (std::holds_alternative<int64_t*>(f->target)) entry += " int";
    // A one-letter switch keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    // Later lines of a multi-line help text line up under the first.
    std::string help;
    for (char c : f->help) help += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    out += entry + help + "\n";
  }
  return out;
}

}  // namespace tallowbright
