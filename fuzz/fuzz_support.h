#pragma once
// Shared by the fuzz targets: a check that stops the run with a message, a fixed
// clock, and the variants of a body that must read like the body itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/reply_records.h"

using namespace tallowbright;

// A failed check is a finding: libFuzzer keeps the input as a crash artefact.
#define FUZZ_CHECK(cond, what)                                                           \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// 2025-06-15 15:06:40 UTC: licence dates are counted from here, so runs repeat.
inline constexpr int64_t kFuzzNowNs = INT64_C(1750000000) * 1000000000;
inline int64_t fuzzClock() {
  return kFuzzNowNs;
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits at the first `parts - 1` NUL bytes; the last part keeps any further NULs.
std::vector<std::string_view> splitAtNul(std::string_view text, size_t parts);

// The body wrapped in white space, and as the value of a member no record
// declares: both must read like the body itself (the second as an empty record).
std::string padded(std::string_view body);
std::string underUnknownKey(std::string_view body);

// Whether `text` is exactly one JSON value the reader accepts.
bool isJsonValue(std::string_view text);
