#pragma once
// The checks every reply decoder target makes on one body: the reading itself,
// and two variants that the reading rules say must read the same way.
#include <string>
#include <string_view>

#include "agent/platform/error.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

template <class R>
using ReplyDecoder = Error (*)(std::string_view, R&);

// Reads `body` into a fresh record; returns whether that succeeded and the record.
template <class R>
bool checkReplyReading(std::string_view body, ReplyDecoder<R> decode, R& out) {
  out = R{};
  const bool ok = !decode(body, out);

  // White space around the value changes nothing.
  R again{};
  const bool paddedOk = !decode(padded(body), again);
  FUZZ_CHECK(ok == paddedOk, "white space around the body changes whether it reads");
  if (ok) FUZZ_CHECK(out == again, "white space changes the record");

  // Any JSON value under a key no record declares is skipped: the record stays zero.
  const std::string hidden = underUnknownKey(body);
  if (isJsonValue(body) && isJsonValue(hidden)) {
    R skipped{};
    FUZZ_CHECK(!decode(hidden, skipped), "a value under an undeclared key fails the reply");
    FUZZ_CHECK(skipped == R{}, "an undeclared key fills the record");
  }
  return ok;
}
