#include "agent/platform/flags.h"

#include <algorithm>
#include <utility>

#include "agent/platform/text.h"

namespace tallowbright {

namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

// Underscores may stand only between digits, or between a base prefix and a digit.
bool underscoresAllowed(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (asciiLower(s[1]) == 'b' || asciiLower(s[1]) == 'o' || asciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = asciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Reads the unsigned magnitude. Like the digit loop of a classic strtoull, it
// reports the first problem it meets: a bad digit or an overflow.
Result<uint64_t> parseMagnitude(std::string_view s) {
  if (s.empty()) return {{}, std::string(kParseError)};
  const std::string_view whole = s;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && asciiLower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && asciiLower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t cutoff = UINT64_MAX / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d = 0;
    if (c == '_') {  // checked as a whole after the digits
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (asciiLower(c) >= 'a' && asciiLower(c) <= 'z') {
      d = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
    } else {
      return {{}, std::string(kParseError)};
    }
    if (d >= base) return {{}, std::string(kParseError)};
    if (n >= cutoff) return {{}, Error::outOfRange(std::string(kRangeError))};
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) return {{}, Error::outOfRange(std::string(kRangeError))};
    n = n1;
  }
  if (underscores && !underscoresAllowed(whole)) return {{}, std::string(kParseError)};
  return {n, std::nullopt};
}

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
  if (text.empty()) return {{}, std::string(kParseError)};
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  Result<uint64_t> mag = parseMagnitude(digits);
  if (mag.error) return {{}, mag.error};
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if ((!negative && mag.value >= kLimit) || (negative && mag.value > kLimit))
    return {{}, Error::outOfRange(std::string(kRangeError))};
  if (negative) return {static_cast<int64_t>(0 - mag.value), std::nullopt};
  return {static_cast<int64_t>(mag.value), std::nullopt};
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
