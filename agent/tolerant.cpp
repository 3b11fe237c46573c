// The list members that the server sends either as a JSON array or as a single
// value or object standing for a list of one. Each reads its value in a scope
// of its own: an error of theirs ends the reading at once, and a record list
// that fails puts its raw text in the diagnostic log.
#include "agent/record_reader.h"

namespace {

template <class T>
constexpr std::string_view listName();
template <>
constexpr std::string_view listName<Component>() {
  return "ComponentArray";
}
template <>
constexpr std::string_view listName<SendRec>() {
  return "SendRecArray";
}
template <>
constexpr std::string_view listName<NfyComp>() {
  return "NfyCompArray";
}

// Reads the value that starts with `t` through `read`, which returns the end
// of its text, with the kind errors met so far set aside: the first kind error
// inside it, or any error that stopped the reading inside it, ends the reading.
// A logged value that fails then goes to the diagnostic log.
template <class Read>
void readOwnScope(RecordReader& d, const JsonToken& t, bool logged, Read read) {
  Error outer = d.exchangeKindError(std::nullopt);
  const uint32_t end = read();
  Error inner = d.exchangeKindError(std::move(outer));
  if (!d.stopped() && !inner) return;
  d.stop(std::move(inner));
  if (logged) d.logRaw(t.begin, end);
}

// A plain-value list read as an array, in its own scope.
template <class T>
void readArray(RecordReader& d, const JsonToken& t, std::vector<T>& v, const Where& w) {
  if (!reserveList(d, t, v)) return;
  readOwnScope(d, t, false, [&] { return readElements(d, v, w); });
}

// An array is the list, an object a list of one (as if the object stood in
// brackets), anything else fails.
template <class T>
void readUnion(RecordReader& d, const JsonToken& t, std::vector<T>& pa) {
  const char* error = nullptr;
  switch (t.kind) {
    case JsonKind::Object: {
      pa.clear();
      T& only = pa.emplace_back();
      readOwnScope(d, t, true, [&] { return readMembers(d, only); });
      return;
    }
    case JsonKind::Array:
      if (!reserveList(d, t, pa)) return;
      readOwnScope(d, t, true, [&] {
        return readElements(d, pa, Where{listName<T>(), {}, false});
      });
      return;
    case JsonKind::Null:
      error = "union does not contain null";
      break;
    case JsonKind::Number:
      error = "union does not contain number";
      break;
    case JsonKind::Bool:
      error = "union does not contain bool";
      break;
    default:
      error = "union does not contain string";
      break;
  }
  d.logRaw(t.begin, t.end);
  d.stop(error);
}

}  // namespace

// One integer, or null read as 0, stands for a list of one; anything else
// but an array fails.
void readValue(RecordReader& d, const JsonToken& t, intarray& v, const Where&) {
  const Where where{"intarray", {}, false};
  int64_t one = 0;
  switch (t.kind) {
    case JsonKind::Array:
      readArray(d, t, v, where);
      return;
    case JsonKind::Null:
      break;
    case JsonKind::Number:
      if (parseInteger(d.raw(t), one)) break;
      [[fallthrough]];
    default:
      d.stop(d.kindErrorText(t, "integer", where));
      return;
  }
  v.assign(1, one);
}

// One string stands for a list of one; null, numbers, booleans and objects
// leave the list alone.
void readValue(RecordReader& d, const JsonToken& t, stringarray& v, const Where&) {
  if (t.kind == JsonKind::String) {
    v.assign(1, stringText(d.raw(t), (t.flags & kJsonEscaped) != 0));
  } else if (t.kind == JsonKind::Array) {
    readArray(d, t, v, Where{"stringarray", {}, false});
  }
}

void readValue(RecordReader& d, const JsonToken& t, ComponentArray& v, const Where&) {
  readUnion(d, t, v);
}
void readValue(RecordReader& d, const JsonToken& t, SendRecArray& v, const Where&) {
  readUnion(d, t, v);
}
void readValue(RecordReader& d, const JsonToken& t, NfyCompArray& v, const Where&) {
  readUnion(d, t, v);
}
