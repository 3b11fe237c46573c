/*
 * Reads integers in three syntaxes into a value and a fault kind. parseOptionInteger takes off the
 * sign, has optionMagnitude choose the base and sum the digits with overflow checks, and fits the
 * magnitude to int64 by sign. parseSignedDecimal sums decimal digits against a limit set by the
 * sign; parsePlainDecimal is the same with the sign refused.
 */
#include "agent/platform/integer_syntax.h"

#include "agent/platform/text.h"

namespace tallowbright {

namespace {

constexpr uint64_t kNegativeLimit = uint64_t{1} << 63;  // the magnitude of INT64_MIN

IntegerRead fault(IntegerFault f) {
  return {0, f};
}

IntegerRead signedValue(bool negative, uint64_t magnitude) {
  // For a magnitude of 2^63, the unsigned 0 - magnitude is again 2^63, which converts to INT64_MIN
  // without any signed overflow.
  return {negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude),
          IntegerFault::None};
}

// Underscores may stand only between digits, or between a base prefix and a digit.
bool underscoresAllowed(std::string_view s) {
  // Examples: "1__0" fails at the second underscore, "1_" fails at the end, and "0x_f" passes
  // because the prefix counts as a digit.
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

struct Magnitude {
  uint64_t value = 0;
  IntegerFault fault = IntegerFault::None;
};

// The unsigned magnitude of an option value. Like the digit loop of a classic
// strtoull, it reports the first problem it meets: a bad digit or an overflow.
Magnitude optionMagnitude(std::string_view s) {
  if (s.empty()) return {0, IntegerFault::Syntax};
  const std::string_view whole = s;
  unsigned base = 10;
  // A leading 0 without a full prefix means octal: "0x" alone reads 'x' as digit 33, a Syntax
  // fault in base 8, and "0" alone is zero.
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
  // Any n at or above the cutoff would pass UINT64_MAX when multiplied by the base; the addition
  // after the multiplication is caught when its sum wraps below n.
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
      return {0, IntegerFault::Syntax};
    }
    if (d >= base) return {0, IntegerFault::Syntax};
    if (n >= cutoff) return {0, IntegerFault::Range};
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) return {0, IntegerFault::Range};
    n = n1;
  }
  // Underscores are judged only after every digit was read, so a bad digit or an overflow earlier
  // in the text is the fault reported.
  if (underscores && !underscoresAllowed(whole)) return {0, IntegerFault::Syntax};
  return {n, IntegerFault::None};
}

}  // namespace

IntegerRead parseOptionInteger(std::string_view text) {
  if (text.empty()) return fault(IntegerFault::Syntax);
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  const Magnitude mag = optionMagnitude(digits);
  if (mag.fault != IntegerFault::None) return fault(mag.fault);
  // A positive magnitude must stay below 2^63, while a negative one may reach it:
  // "9223372036854775808" is a Range fault, and "-9223372036854775808" is INT64_MIN.
  if ((!negative && mag.value >= kNegativeLimit) || (negative && mag.value > kNegativeLimit))
    return fault(IntegerFault::Range);
  return signedValue(negative, mag.value);
}

IntegerRead parseSignedDecimal(std::string_view text) {
  const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Empty text and a lone sign are Syntax faults; text[0] is read only after this check has shown
  // the text is not empty.
  if (sign == text.size()) return fault(IntegerFault::Syntax);
  const bool negative = text[0] == '-';
  const uint64_t limit = negative ? kNegativeLimit : kNegativeLimit - 1;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (const char c : text.substr(sign)) {
    if (c < '0' || c > '9') return fault(IntegerFault::Syntax);
    const auto digit = static_cast<uint64_t>(c - '0');
    // This is the test magnitude*10 + digit > limit, done without overflow; the loop runs on after
    // an overflow so that a later non-digit still reports Syntax.
    if (magnitude > (limit - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  if (overflow) return fault(IntegerFault::Range);
  return signedValue(negative, magnitude);
}

IntegerRead parsePlainDecimal(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) return fault(IntegerFault::Syntax);
  return parseSignedDecimal(text);
}

std::optional<int64_t> valueWithin(const IntegerRead& read, int64_t min, int64_t max) {
  if (read.fault != IntegerFault::None || read.value < min || read.value > max) return std::nullopt;
  return read.value;
}

}  // namespace tallowbright
