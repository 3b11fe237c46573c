// The command line: the arguments are the input split at NUL bytes. The parser
// must accept, ask for help or reject with one of its messages, and its number
// and quoting helpers must keep their promises for any text.
#include <algorithm>
#include <charconv>

#include "agent/platform/flags.h"
#include "agent/platform/text.h"
#include "agent/settings/option_values.h"
#include "agent/settings/options.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

namespace {

// substr clamps to the end of s, so a prefix longer than s simply compares unequal instead of
// throwing.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Whole UTF-8 text: no stray continuation bytes, overlong forms, surrogates or
// code points above U+10FFFF.
bool isUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
    // A continuation byte 10xxxxxx, or 0xF8 and above, gives 0 and fails.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    // 0x7F >> len keeps the lead byte's payload bits: 0x1F (five bits) for two bytes, 0x0F for
    // three, 0x07 for four.
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
    // below 0x80, so that overlong form is rejected.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Requires quoteText to produce surrounding quotes, escaped control bytes, DEL and quotes, and
// valid UTF-8, even for input text that is not UTF-8.
void checkQuoted(std::string_view text) {
  const std::string q = quoteText(text);
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"', "quoted text lacks its quotes");
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    const auto c = static_cast<unsigned char>(q[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control character left unescaped");
    FUZZ_CHECK(c != '"', "a double quote left unescaped");
    // The byte after a backslash belongs to the escape, so an escaped quote or backslash is not
    // taken for a bare one.
    if (c == '\\') ++i;  // the escaped character
  }
  FUZZ_CHECK(isUtf8(q), "quoted text is not UTF-8");
}

void checkInteger(std::string_view text) {
  const Result<int64_t> n = parseFlagInteger(text);
  // A failed parse may carry only one of these two reasons.
  FUZZ_CHECK(!n.error || *n.error == "parse error" || *n.error == "value out of range",
             "an integer error other than the two reasons");
  if (!n.error) {
    // std::to_string writes plain decimal, so whatever spelling was accepted must read back from
    // it as the same value.
    const Result<int64_t> back = parseFlagInteger(std::to_string(n.value));
    FUZZ_CHECK(!back.error && back.value == n.value, "a value does not read back from decimal");
  }
  // Plain decimal (a sign, then digits not starting with 0) has a reference reading.
  std::string_view digits = text;
  // At most one sign is stripped, so "+-5" keeps "-5" and fails the digit test below.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Digits that start with 0, plain "0" included, get no reference reading here.
  if (!digits.empty() && digits[0] != '0' &&
      digits.find_first_not_of("0123456789") == std::string_view::npos) {
    // The sign is rebuilt without '+', which std::from_chars does not accept: "+42" becomes "42",
    // and "-42" stays "-42".
    std::string number(text.substr(0, text.size() - digits.size()) == "-" ? "-" : "");
    number += digits;
    int64_t want = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), want);
    if (ec == std::errc()) {
      FUZZ_CHECK(!n.error && n.value == want, "a decimal integer reads as another value");
    } else {
      FUZZ_CHECK(n.error && *n.error == "value out of range", "an oversized decimal is accepted");
    }
  }
}

}  // namespace

// Each NUL ends an argument. Empty input gives one empty argument and a trailing NUL gives an
// empty last one, so args is never empty and args[0] always exists.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string_view rest = asText(data, size);
  while (true) {
    const size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }

  API api;
  // The flags are defined against api, and the checks below read api's fields after parsing.
  const std::vector<Flag> flags = defineOptions(api);
  const FlagParse parse = parseFlags(flags, args);
  if (parse.outcome == FlagOutcome::Rejected) {
    const std::string& m = parse.message;
    FUZZ_CHECK(startsWith(m, "flag provided but not defined: -") ||
                   startsWith(m, "bad flag syntax: ") ||
                   startsWith(m, "flag needs an argument: -") ||
                   startsWith(m, "invalid value \"") || startsWith(m, "invalid boolean value \""),
               "a rejection without one of the parser's messages");
  } else {
    // Help and acceptance both leave the message empty.
    FUZZ_CHECK(parse.message.empty(), "a message without a rejection");
  }
  if (parse.outcome == FlagOutcome::Accepted) {
    // What is handed back is the end of the command line, nothing before it.
    FUZZ_CHECK(parse.rest.size() <= args.size() &&
                   std::equal(parse.rest.begin(), parse.rest.end(), args.end() - parse.rest.size()),
               "the arguments after the options are not the command line's last ones");
    const Error range = checkOptionValues(api, parse);
    FUZZ_CHECK(!range || startsWith(*range, "invalid value \"") ||
                   (api.SpecialAgent && startsWith(*range, "unexpected argument \"")),
               "a value out of range without the parser's message form");
    // Without a range error, a special agent must have no arguments left after the options.
    FUZZ_CHECK(range || !api.SpecialAgent || parse.rest.empty(),
               "a special agent took an argument after the options");
    const bool timeoutGiven =
        std::find(parse.given.begin(), parse.given.end(), "timeout") != parse.given.end();
    // Without a range error, an unset timeout leaves Timeout at 0; any other Timeout lies from 5
    // to 3600.
    FUZZ_CHECK(
        range || (!timeoutGiven && api.Timeout == 0) || (api.Timeout >= 5 && api.Timeout <= 3600),
        "a deadline out of range let through");
  }
  FUZZ_CHECK(api.sessiontoken.empty(), "the parser wrote the session token");

  // The first argument, which is the whole input when there is no NUL, also feeds the quoting and
  // integer helpers.
  checkQuoted(args[0]);
  checkInteger(args[0]);
  return 0;
}
