/*
 * Holds the out-of-line parts of RecordReader and the scalar readers the member tables call. On
 * null a scalar readValue leaves its target alone; on a value of the wrong kind it only notes a
 * kind error through reject, so reading goes on. reject and stop each keep just the first error
 * they get. charge counts record memory against the bound before anything is allocated.
 */
#include "agent/records/record_reader.h"

#include <utility>

#include "agent/platform/integer_syntax.h"
#include "agent/platform/text.h"
#include "agent/records/redact.h"

namespace tallowbright {

namespace {

// Only numbers show their text, cut at 40 characters plus "..."; tokens that are no value, such as
// a close, fall to "a value".
std::string describeFound(JsonToken t, std::string_view raw) {
  switch (t.kind()) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return "a boolean";
    case JsonKind::Number:
      // Long numbers are cut short: the message is for a log line.
      if (raw.size() > 40) return "the number " + std::string(raw.substr(0, 40)) + "...";
      return "the number " + std::string(raw);
    case JsonKind::String:
      return "a string";
    case JsonKind::Array:
      return "an array";
    case JsonKind::Object:
      return "an object";
    default:
      return "a value";
  }
}

}  // namespace

std::string_view RecordReader::unescapedKey(std::string_view k) {
  keyScratch_.clear();
  appendUnescaped(keyScratch_, k);
  return keyScratch_;
}

// With Where{"Response", "ComponentList", true} and an object met where "string" was expected,
// this gives "cannot read an object into an element of Response.ComponentList (string)". An empty
// key leaves just the record name.
std::string RecordReader::kindErrorText(JsonToken t, std::string_view expected,
                                        const Where& w) const {
  std::string where;
  if (w.element) where = "an element of ";
  where += w.record;
  if (!w.key.empty()) {
    where += '.';
    where += w.key;
  }
  // The values of secret members stay out of the log, error texts included.
  const bool secret = isSecretKey(w.key);
  std::string found =
      secret && t.kind() == JsonKind::Number ? "a number" : describeFound(t, raw(t));
  return "cannot read " + found + " into " + where + " (" + std::string(expected) + ")";
}

void RecordReader::reject(JsonToken t, std::string_view expected, const Where& w) {
  // Checked first, so later kind errors never build their text.
  if (!kindError_) kindError_ = kindErrorText(t, expected, w);
}

void RecordReader::stop(Error e) {
  if (!stopError_) stopError_ = std::move(e);
}

bool RecordReader::charge(size_t bytes) {
  // charged_ grows only within the bound, so the remainder never wraps. With a 256 MiB bound, 200
  // MiB charged and 60 MiB asked, only 56 MiB is left: reading stops, charged_ stays at 200 MiB,
  // and the message says 256 MiB.
  if (bytes <= memoryBound_ - charged_) {
    charged_ += bytes;
    return true;
  }
  stop("the records of this reply would take more than " + std::to_string(memoryBound_ >> 20) +
       " MiB");
  return false;
}

// Integers: a number without fraction or exponent within the signed 64-bit range.
void readValue(RecordReader& d, JsonToken t, int64_t& v, const Where& w) {
  if (t.kind() == JsonKind::Null) return;
  if (t.kind() == JsonKind::Number && parseJsonInteger(d.raw(t), v)) return;
  d.reject(t, "integer", w);
}

void readValue(RecordReader& d, JsonToken t, std::string& v, const Where& w) {
  if (t.kind() == JsonKind::Null) return;
  if (t.kind() != JsonKind::String) {
    d.reject(t, "string", w);
    return;
  }
  std::string_view raw = d.raw(t);
  // Strings longer than the inline buffer take memory of their own.
  if (raw.size() > 2 + 15 && !d.charge(raw.size() - 1)) return;
  v = stringText(raw, (t.flags() & kJsonEscaped) != 0);
}

void readValue(RecordReader& d, JsonToken t, bool& v, const Where& w) {
  if (t.kind() == JsonKind::Null) return;
  if (t.kind() != JsonKind::Bool) {
    d.reject(t, "boolean", w);
    return;
  }
  v = (t.flags() & kJsonTrue) != 0;
}

}  // namespace tallowbright
