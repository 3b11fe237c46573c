#pragma once
// Reading reply bodies (and the gatekeeper configuration file) into records.
// The body must be one well-formed JSON value; keys match exactly, then without
// regard to letter case; the first kind error fails the reply after reading.
// The records read from one body take at most 256 MiB; a body that would need
// more fails with an error naming that bound, before the memory is taken. A
// byte-order mark at the start fails the reading like any other stray byte.
#include <string_view>

#include "agent/platform/error.h"
#include "agent/records/record_fields.h"
#include "agent/records/record_reader.h"
#include "agent/records/reply_records.h"

namespace tallowbright {

// Writes the raw texts of the record lists that did not read to the
// diagnostic log.
void logUndecodable(const RecordReader& reader);

// Fills `out`, which the caller passes all zero, from `body`; `out` is any
// record with a table in record_fields.h. On an error the caller must keep
// nothing of `out`.
template <Record R>
Error decode(std::string_view body, R& out) {
  RecordReader reader(body);
  Error e = reader.read(out);
  logUndecodable(reader);
  return e;
}

// Label of the diagnostic log line for a record list value that did not read;
// the raw value follows in its log form (redact.h).
inline constexpr const char* kUndecodableListLabel = "Undecodable list value:";

}  // namespace tallowbright
