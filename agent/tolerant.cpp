#include "agent/tolerant.h"

#include "agent/logger.h"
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

// An array is the list, an object a list of one, anything else fails.
template <class T>
void readUnion(RecordDecoder& d, const JsonToken& t, std::vector<T>& pa, Scope scope) {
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
      // Reads as "[" + raw + "]" would: a list holding this one object.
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

// Top-level readers for the text forms, which decide by the text's first byte.
void topInts(RecordDecoder& d, Frame& f, const JsonToken& t) {
  readInts(d, t, d.text().front(), *static_cast<intarray*>(f.target));
}
void topStrings(RecordDecoder& d, Frame& f, const JsonToken& t) {
  readStrings(d, t, d.text().front(), *static_cast<stringarray*>(f.target));
}
template <class T>
void topPlainList(RecordDecoder& d, Frame& f, const JsonToken& t) {
  readPlainList(d, t, *static_cast<std::vector<T>*>(f.target), f.where);
}
template <class T>
void topUnion(RecordDecoder& d, Frame& f, const JsonToken& t) {
  readUnion(d, t, *static_cast<std::vector<T>*>(f.target), Scope::Own);
}

// Decodes into a copy, so that the list is only changed by a decoding that
// succeeds.
template <class List>
Error decodeText(std::string_view text, List& list, ValueFn top, const Where& w,
                 bool firstValueOnly = false) {
  List fresh = list;
  RecordDecoder d(text);
  if (Error e = d.run(top, &fresh, w, firstValueOnly)) return e;
  list = std::move(fresh);
  return std::nullopt;
}

template <class T>
Error unionText(std::string_view data, std::vector<T>& pa) {
  size_t i = data.find_first_not_of(" \t\r\n");
  char first = i == std::string_view::npos ? '\0' : data[i];
  const Where where{listName<T>(), {}, false};
  if (first == '{') return decodeText(jsonObjectToArray(data), pa, topPlainList<T>, where);
  if (first == '[') return decodeText(data, pa, topPlainList<T>, where);
  // Only the first token matters here: its kind picks the error.
  return decodeText(data, pa, topUnion<T>, where, true);
}

template <class T>
Error objectArrayText(std::string_view data, std::vector<T>& array) {
  Error e = unmarshalUnion(data, array);
  if (e) log(kUndecodableListLabel, data);
  return e;
}

}  // namespace

std::string jsonObjectToArray(std::string_view objdata) {
  std::string out;
  out.reserve(objdata.size() + 2);
  out += '[';
  out += objdata;
  out += ']';
  return out;
}

Error unmarshalJSON(std::string_view data, intarray& a) {
  if (data.empty()) return std::nullopt;
  return decodeText(data, a, topInts, Where{});
}

Error unmarshalJSON(std::string_view data, stringarray& a) {
  if (data.empty() || (data[0] != '"' && data[0] != '[')) return std::nullopt;
  return decodeText(data, a, topStrings, Where{});
}

Error unmarshalJSON(std::string_view data, ComponentArray& a) {
  return unmarshalObjectArray(data, a);
}
Error unmarshalJSON(std::string_view data, SendRecArray& a) {
  return unmarshalObjectArray(data, a);
}
Error unmarshalJSON(std::string_view data, NfyCompArray& a) {
  return unmarshalObjectArray(data, a);
}

Error unmarshalObjectArray(std::string_view data, ComponentArray& array) {
  return objectArrayText(data, array);
}
Error unmarshalObjectArray(std::string_view data, SendRecArray& array) {
  return objectArrayText(data, array);
}
Error unmarshalObjectArray(std::string_view data, NfyCompArray& array) {
  return objectArrayText(data, array);
}

Error unmarshalUnion(std::string_view data, ComponentArray& pa) {
  return unionText(data, pa);
}
Error unmarshalUnion(std::string_view data, SendRecArray& pa) {
  return unionText(data, pa);
}
Error unmarshalUnion(std::string_view data, NfyCompArray& pa) {
  return unionText(data, pa);
}

// Inside a reply: the member's value is read as the reader goes; its first
// byte is the first byte of its span.
void readValue(RecordDecoder& d, const JsonToken& t, intarray& v, const Where&) {
  readInts(d, t, d.text()[t.begin], v);
}
void readValue(RecordDecoder& d, const JsonToken& t, stringarray& v, const Where&) {
  readStrings(d, t, d.text()[t.begin], v);
}
void readValue(RecordDecoder& d, const JsonToken& t, ComponentArray& v, const Where&) {
  readUnion(d, t, v, Scope::OwnLogged);
}
void readValue(RecordDecoder& d, const JsonToken& t, SendRecArray& v, const Where&) {
  readUnion(d, t, v, Scope::OwnLogged);
}
void readValue(RecordDecoder& d, const JsonToken& t, NfyCompArray& v, const Where&) {
  readUnion(d, t, v, Scope::OwnLogged);
}
