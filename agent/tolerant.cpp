// The list members that the server sends either as a JSON array or as a single
// value or object standing for a list of one. Each reads its value as the
// reader goes; an error of theirs ends the reading at once, and a record list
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

// The two plain-value lists decide by the first character of the raw text.
void readInts(RecordDecoder& d, const JsonToken& t, char first, intarray& a) {
  const Where where{"intarray", {}, false};
  if (first == '[') {
    openList(d, t, a, where, Scope::Own);
    return;
  }
  // One integer; null reads as no value, leaving 0.
  int64_t v = 0;
  if (t.kind == JsonKind::Number) {
    if (!parseInteger(d.raw(t), v)) {
      d.stop(d.kindErrorText(t, "integer", where));
      return;
    }
  } else if (t.kind != JsonKind::Null) {
    d.stop(d.kindErrorText(t, "integer", where));
    return;
  }
  a.assign(1, v);
}

void readStrings(RecordDecoder& d, const JsonToken& t, char first, stringarray& a) {
  if (first == '"') {
    a.assign(1, stringText(d.raw(t), (t.flags & kJsonEscaped) != 0));
  } else if (first == '[') {
    openList(d, t, a, Where{"stringarray", {}, false}, Scope::Own);
  }
  // null, numbers, booleans, objects: left alone
}

// An array is the list, an object a list of one (as if the object stood in
// brackets), anything else fails.
template <class T>
void unmarshalUnion(RecordDecoder& d, const JsonToken& t, std::vector<T>& pa, Scope scope) {
  const char* error = nullptr;
  switch (t.kind) {
    case JsonKind::Null:
      error = "union does not contain null";
      break;
    case JsonKind::Number:
      error = "union does not contain number";
      break;
    case JsonKind::Bool:
      error = "union does not contain bool";
      break;
    case JsonKind::String:
      error = "union does not contain string";
      break;
    case JsonKind::Object:
      pa.clear();
      openRecord(d, t, pa.emplace_back(), Where{listName<T>(), {}, true}, scope);
      return;
    case JsonKind::Array:
      openList(d, t, pa, Where{listName<T>(), {}, false}, scope);
      return;
  }
  if (scope == Scope::OwnLogged) d.logRaw(t);
  d.stop(error);
}

}  // namespace

// The plain-value lists decide by the first byte of the value's text.
void readValue(RecordDecoder& d, const JsonToken& t, intarray& v, const Where&) {
  readInts(d, t, d.text()[t.begin], v);
}
void readValue(RecordDecoder& d, const JsonToken& t, stringarray& v, const Where&) {
  readStrings(d, t, d.text()[t.begin], v);
}
void readValue(RecordDecoder& d, const JsonToken& t, ComponentArray& v, const Where&) {
  unmarshalUnion(d, t, v, Scope::OwnLogged);
}
void readValue(RecordDecoder& d, const JsonToken& t, SendRecArray& v, const Where&) {
  unmarshalUnion(d, t, v, Scope::OwnLogged);
}
void readValue(RecordDecoder& d, const JsonToken& t, NfyCompArray& v, const Where&) {
  unmarshalUnion(d, t, v, Scope::OwnLogged);
}
