#pragma once
// The integer syntaxes the agent reads, one function each, named after the
// syntax. A function says only what went wrong (the kind of fault); each
// caller words it in the texts its readers already know.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallowbright {

enum class IntegerFault {
  None,    // the text is an integer of the syntax, within int64
  Syntax,  // the text is not of the syntax
  Range,   // the text is of the syntax, but its value lies beyond int64
};

struct IntegerRead {
  int64_t value = 0;  // meaningful only without a fault
  IntegerFault fault = IntegerFault::None;
};

// An option value: an optional sign, then a base prefix 0x, 0o or 0b (either
// letter case) or a leading 0 for octal, and digits with single underscores
// between them (or after a prefix). The digits are read from the left and the
// first problem met counts, a bad digit or an overflow; misplaced underscores
// are a Syntax fault.
IntegerRead parseOptionInteger(std::string_view text);

// An optional "+" or "-", then one or more decimal digits. A character that is
// not a digit is a Syntax fault wherever it stands, even after an overflow.
IntegerRead parseSignedDecimal(std::string_view text);

// One or more decimal digits and nothing else: no sign, no blanks.
IntegerRead parsePlainDecimal(std::string_view text);

// The value of a read without fault that lies within [min, max]; none otherwise.
std::optional<int64_t> valueWithin(const IntegerRead& read, int64_t min, int64_t max);

// The integer a JSON number token stands for, when it has neither fraction
// nor exponent and fits in int64; `v` is only set then. The token's syntax is
// the tokenizer's to check. Inline: it runs once per number of every reply.
inline bool parseJsonInteger(std::string_view raw, int64_t& v) {
  // Counters are short: up to 18 digits cannot overflow, so they are summed
  // directly; longer ones go through the checked conversion.
  const size_t first = !raw.empty() && raw[0] == '-' ? 1 : 0;
  const size_t digits = raw.size() - first;
  if (digits > 0 && digits <= 18) {
    uint64_t sum = 0;
    for (size_t i = first; i < raw.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(raw[i]) - unsigned{'0'};
      if (digit > 9) return false;  // a fraction or an exponent
      sum = sum * 10 + digit;
    }
    v = first ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
    return true;
  }
  int64_t parsed = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
  if (ec != std::errc() || end != raw.data() + raw.size()) return false;
  v = parsed;
  return true;
}

}  // namespace tallowbright
