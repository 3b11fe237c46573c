/*
 * Drives each integer reader through a table of texts, checking the fault it reports and, where
 * there is none, the value it reads. expectReads is the shared loop: it runs one reader over its
 * cases and compares faults by name, so a failure prints a word rather than an enum value. It
 * checks the value only when no fault is expected. The option reader takes signs, base prefixes
 * and underscore separators, the signed decimal reader a sign and decimal digits, and the plain
 * decimal reader digits alone; each is probed at both ends of the 64-bit range. valueWithin and
 * parseJsonInteger get tests of their own, the latter with a sentinel that shows its output is
 * left alone on failure.
 */
#include "agent/platform/integer_syntax.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tallowbright {

namespace {

using Syntax = IntegerRead (*)(std::string_view);

// One text read by one syntax: the value it stands for, or its fault.
struct Case {
  std::string text;
  IntegerFault fault;
  // Left at zero in the fault cases, where expectReads never looks at it.
  int64_t value = 0;
};

constexpr IntegerFault kOk = IntegerFault::None;
constexpr IntegerFault kSyntax = IntegerFault::Syntax;
constexpr IntegerFault kRange = IntegerFault::Range;

// Every fault other than None and Syntax prints as range.
const char* faultName(IntegerFault f) {
  return f == kOk ? "none" : f == kSyntax ? "syntax" : "range";
}

void expectReads(Syntax parse, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const IntegerRead r = parse(c.text);
    EXPECT_STREQ(faultName(r.fault), faultName(c.fault)) << '"' << c.text << '"';
    // A faulty read's value is left unchecked; valueWithin below likewise refuses a faulty read
    // whatever its value field holds.
    if (c.fault == kOk) {
      EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(IntegerSyntaxTest, OptionIntegerReadsEveryBaseAndUnderscoreForm) {
  // 0x_1F and 0_17 show that an underscore may follow a base prefix, the bare leading zero of
  // octal included; 0777777777777777777777 is 21 octal sevens, 63 one bits, which is INT64_MAX.
  expectReads(parseOptionInteger, {
                                      {"0", kOk, 0},
                                      {"-0", kOk, 0},
                                      {"42", kOk, 42},
                                      {"+7", kOk, 7},
                                      {"-5", kOk, -5},
                                      {"0x10", kOk, 16},
                                      {"0X1f", kOk, 31},
                                      {"0x_1F", kOk, 31},
                                      {"0o17", kOk, 15},
                                      {"0O17", kOk, 15},
                                      {"017", kOk, 15},
                                      {"0_17", kOk, 15},
                                      {"007", kOk, 7},
                                      {"0b101", kOk, 5},
                                      {"0B1_0", kOk, 2},
                                      {"1_000", kOk, 1000},
                                      {"1_000_000", kOk, 1000000},
                                      {"-0x10", kOk, -16},
                                      {"9223372036854775807", kOk, INT64_MAX},
                                      {"-9223372036854775808", kOk, INT64_MIN},
                                      {"0x7fffffffffffffff", kOk, INT64_MAX},
                                      {"-0x8000000000000000", kOk, INT64_MIN},
                                      {"0777777777777777777777", kOk, INT64_MAX},
                                  });
}

// Bad digits and overflows are told apart, and the first one the digits meet
// decides: an overflow before a bad digit is a range fault.
TEST(IntegerSyntaxTest, OptionIntegerTellsSyntaxFromRange) {
  // 08 fails because a leading zero selects octal and 8 is no octal digit; 0x_ fails because a
  // separator after the prefix still needs a digit after it.
  expectReads(parseOptionInteger, {
                                      {"", kSyntax},
                                      {"+", kSyntax},
                                      {"-", kSyntax},
                                      {"--5", kSyntax},
                                      {"+-5", kSyntax},
                                      {"1__0", kSyntax},
                                      {"_1", kSyntax},
                                      {"1_", kSyntax},
                                      {"0x", kSyntax},
                                      {"0b", kSyntax},
                                      {"0x_", kSyntax},
                                      {"08", kSyntax},
                                      {"0b102", kSyntax},
                                      {"1e3", kSyntax},
                                      {" 1", kSyntax},
                                      {"1 ", kSyntax},
                                      {"80.5", kSyntax},
                                      {"abc", kSyntax},
                                      {"9223372036854775808", kRange},
                                      {"-9223372036854775809", kRange},
                                      {"18446744073709551616", kRange},
                                      {"0x8000000000000000", kRange},
                                      {"-0x8000000000000001", kRange},
                                      {"99999999999999999999999", kRange},
                                      {"99999999999999999999999x", kRange},
                                      {"1x99999999999999999999999", kSyntax},
                                  });
}

TEST(IntegerSyntaxTest, SignedDecimalTakesASignAndDecimalDigitsOnly) {
  // Unlike the option reader, this reader treats leading zeros as plain decimal digits, and a run
  // of them does not count toward overflow: 0009223372036854775807 is still INT64_MAX.
  expectReads(parseSignedDecimal, {
                                      {"0", kOk, 0},
                                      {"00", kOk, 0},
                                      {"-0", kOk, 0},
                                      {"+8080", kOk, 8080},
                                      {"010", kOk, 10},  // decimal, not octal
                                      {"-1", kOk, -1},
                                      {"9223372036854775807", kOk, INT64_MAX},
                                      {"-9223372036854775808", kOk, INT64_MIN},
                                      {"0009223372036854775807", kOk, INT64_MAX},
                                      {"9223372036854775808", kRange},
                                      {"-9223372036854775809", kRange},
                                      {"99999999999999999999999", kRange},
                                      {"", kSyntax},
                                      {"+", kSyntax},
                                      {"-", kSyntax},
                                      {"--1", kSyntax},
                                      {" 8080", kSyntax},
                                      {"8080 ", kSyntax},
                                      {"0x10", kSyntax},
                                      {"1_000", kSyntax},
                                      {"80.5", kSyntax},
                                      // a stray character counts even after an overflow
                                      {"99999999999999999999999x", kSyntax},
                                  });
}

TEST(IntegerSyntaxTest, PlainDecimalTakesDigitsOnly) {
  // No sign is taken at all, not even in -0. The 23-character run ending in 080 still reads 80, so
  // length alone never makes a range fault.
  expectReads(parsePlainDecimal, {
                                     {"0", kOk, 0},
                                     {"65535", kOk, 65535},
                                     {"0080", kOk, 80},
                                     {"00000000000000000000080", kOk, 80},
                                     {"9223372036854775807", kOk, INT64_MAX},
                                     {"9223372036854775808", kRange},
                                     {"99999999999999999999", kRange},
                                     {"", kSyntax},
                                     {"+1", kSyntax},
                                     {"-1", kSyntax},
                                     {"-0", kSyntax},
                                     {" 1", kSyntax},
                                     {"1\t", kSyntax},
                                     {"0x10", kSyntax},
                                     {"1_000", kSyntax},
                                     {"30s", kSyntax},
                                 });
}

TEST(IntegerSyntaxTest, ValueWithinHoldsTheBoundsAndRefusesFaults) {
  // The braces build an IntegerRead as value, then fault. The bounds are inclusive at both ends: 5
  // and 3600 pass, 4 and 3601 do not.
  EXPECT_EQ(valueWithin({5, kOk}, 5, 3600), 5);
  EXPECT_EQ(valueWithin({3600, kOk}, 5, 3600), 3600);
  EXPECT_EQ(valueWithin({4, kOk}, 5, 3600), std::nullopt);
  EXPECT_EQ(valueWithin({3601, kOk}, 5, 3600), std::nullopt);
  // With the whole int64 range as bounds, its own minimum must still be admitted.
  EXPECT_EQ(valueWithin({INT64_MIN, kOk}, INT64_MIN, INT64_MAX), INT64_MIN);
  // A faulty read has no value, whatever its value field holds.
  EXPECT_EQ(valueWithin({10, kSyntax}, 5, 3600), std::nullopt);
  EXPECT_EQ(valueWithin({10, kRange}, 5, 3600), std::nullopt);
}

// Short numbers take a fast path, long ones the checked conversion; both must
// agree at the edges of the 64-bit range and on what is not an integer.
TEST(IntegerSyntaxTest, JsonIntegerAcrossBothPaths) {
  struct JsonCase {
    std::string raw;
    // Empty where the parse must fail.
    std::optional<int64_t> want;
  };
  // 1.0 and 1e3 are refused though their values are whole: any fraction or exponent in the raw
  // text makes the read fail. The two long fractional cases check that the fraction is caught on
  // each side of the 18/19-digit split.
  const std::vector<JsonCase> cases = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"-1", -1},
      {"999999999999999999", 999999999999999999},    // 18 digits: fast path
      {"-999999999999999999", -999999999999999999},  // 18 digits: fast path
      {"1000000000000000000", 1000000000000000000},  // 19 digits: checked
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"-2.5E-3", std::nullopt},
      {"12345678901234567.5", std::nullopt},
      {"1234567890123456789.5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const JsonCase& c : cases) {
    // Seeded with 42, so a failed parse that wrote to v shows up in the second check.
    int64_t v = 42;
    const bool ok = parseJsonInteger(c.raw, v);
    EXPECT_EQ(ok, c.want.has_value()) << '"' << c.raw << '"';
    EXPECT_EQ(v, c.want.value_or(42)) << '"' << c.raw << '"';  // untouched when it fails
  }
}

}  // namespace

}  // namespace tallowbright
