#pragma once
// The list members that the server sends either as a JSON array or as a single
// value or object standing for a list of one. Each reads its value in a scope
// of its own: an error of theirs ends the reading at once, and a record list
// that fails puts its raw text in the diagnostic log.
#include <string_view>
#include <utility>

#include "agent/records/record_reader.h"
#include "agent/records/reply_records.h"

namespace tallowbright {

// The name of tolerant list type L in kind errors (record_fields.h). A list
// type with a name and records for elements reads as a record list.
template <class L>
struct ListTable;
template <class L>
concept RecordList = requires {
  ListTable<L>::kName;
}
&&Record<typename L::value_type>;

// One integer, or null read as 0, stands for a list of one; anything else
// but an array fails.
void readValue(RecordReader& d, JsonToken t, intarray& v, const Where& w);
// One string stands for a list of one; null, numbers, booleans and objects
// leave the list alone.
void readValue(RecordReader& d, JsonToken t, stringarray& v, const Where& w);
// An array is the list, an object a list of one (as if the object stood in
// brackets), anything else fails.
template <RecordList L>
void readValue(RecordReader& d, JsonToken t, L& v, const Where& w);

// Reads the value that starts with `t` through `read`, which returns the end
// of its text, with the kind errors met so far set aside: the first kind error
// inside it, or any error that stopped the reading inside it, ends the reading.
// A logged value that fails then goes to the diagnostic log.
template <class Read>
void readOwnScope(RecordReader& d, JsonToken t, bool logged, Read read) {
  Error outer = d.exchangeKindError(std::nullopt);
  const uint32_t end = read();
  Error inner = d.exchangeKindError(std::move(outer));
  if (!d.stopped() && !inner) return;
  d.stop(std::move(inner));
  if (logged) d.logRaw(t.begin(), end);
}

// Ends the reading on a record list value that is neither array nor object.
void rejectUnion(RecordReader& d, JsonToken t);

template <RecordList L>
void readValue(RecordReader& d, JsonToken t, L& v, const Where&) {
  switch (t.kind()) {
    case JsonKind::Object: {
      v.clear();
      auto& only = v.emplace_back();
      readOwnScope(d, t, true, [&] { return readMembers(d, only); });
      return;
    }
    case JsonKind::Array:
      if (!reserveList(d, t, v)) return;
      readOwnScope(d, t, true, [&] {
        return readElements(d, v, Where{ListTable<L>::kName, {}, false});
      });
      return;
    default:
      rejectUnion(d, t);
  }
}

}  // namespace tallowbright
