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
Error readInts(const JsonTree& t, uint32_t n, char first, intarray& a) {
  ReadState s{t};
  if (first == '[') {
    intarray fresh;
    readPlainList(s, n, fresh, Where{"intarray", {}, false});
    if (Error e = s.result()) return e;
    a = std::move(fresh);
    return std::nullopt;
  }
  int64_t v = 0;  // null reads as no value, leaving 0
  readValue(s, n, v, Where{"intarray", {}, false});
  if (Error e = s.result()) return e;
  a.assign(1, v);
  return std::nullopt;
}

Error readStrings(const JsonTree& t, uint32_t n, char first, stringarray& a) {
  if (first == '"') {
    a.assign(1, t.stringValue(n));
    return std::nullopt;
  }
  if (first != '[') return std::nullopt;  // null, numbers, booleans, objects: left alone
  ReadState s{t};
  stringarray fresh;
  readPlainList(s, n, fresh, Where{"stringarray", {}, false});
  if (Error e = s.result()) return e;
  a = std::move(fresh);
  return std::nullopt;
}

// Reads the list in its plain view, so the tolerant decoder is not entered again.
template <class T>
Error readListAt(const JsonTree& t, uint32_t n, std::vector<T>& pa) {
  ReadState s{t};
  readPlainList(s, n, pa, Where{listName<T>(), {}, false});
  return s.result();
}

template <class T>
Error unionAt(const JsonTree& t, uint32_t n, std::vector<T>& pa) {
  switch (t.nodes[n].kind) {
    case JsonKind::Null:
      return "union does not contain null";
    case JsonKind::Number:
      return "union does not contain number";
    case JsonKind::Bool:
      return "union does not contain bool";
    case JsonKind::String:
      return "union does not contain string";
    case JsonKind::Object: {
      // Reads as "[" + raw + "]" would: a list holding this one object.
      ReadState s{t};
      pa.clear();
      readValue(s, n, pa.emplace_back(), Where{listName<T>(), {}, true});
      return s.result();
    }
    case JsonKind::Array:
      return readListAt(t, n, pa);
  }
  return std::nullopt;
}

template <class T>
Error unionText(std::string_view data, std::vector<T>& pa) {
  size_t i = data.find_first_not_of(" \t\r\n");
  char first = i == std::string_view::npos ? '\0' : data[i];
  if (first == '{' || first == '[') {
    // The tree refers to `text`, which stays alive until the list is read.
    std::string text = first == '{' ? jsonObjectToArray(data) : std::string(data);
    JsonTree tree;
    if (Error e = parseJson(text, tree)) return e;
    return readListAt(tree, 0, pa);
  }
  // Only the first token matters here: its kind picks the error.
  JsonTree token;
  if (Error e = parseFirstJsonValue(data, token)) return e;
  return unionAt(token, 0, pa);
}

template <class T>
Error objectArrayAt(const JsonTree& t, uint32_t n, std::vector<T>& array) {
  Error e = unmarshalUnion(t, n, array);
  if (e) log(kUndecodableListLabel, t.raw(n));
  return e;
}

template <class T>
Error objectArrayText(std::string_view data, std::vector<T>& array) {
  Error e = unmarshalUnion(data, array);
  if (e) log(kUndecodableListLabel, data);
  return e;
}

char firstChar(const JsonTree& t, uint32_t n) {
  return t.text[t.nodes[n].begin];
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
  JsonTree t;
  if (Error e = parseJson(data, t)) return e;
  return readInts(t, 0, data[0], a);
}

Error unmarshalJSON(std::string_view data, stringarray& a) {
  if (data.empty() || (data[0] != '"' && data[0] != '[')) return std::nullopt;
  JsonTree t;
  if (Error e = parseJson(data, t)) return e;
  return readStrings(t, 0, data[0], a);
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

Error unmarshalJSON(const JsonTree& t, uint32_t n, intarray& a) {
  return readInts(t, n, firstChar(t, n), a);
}
Error unmarshalJSON(const JsonTree& t, uint32_t n, stringarray& a) {
  return readStrings(t, n, firstChar(t, n), a);
}
Error unmarshalJSON(const JsonTree& t, uint32_t n, ComponentArray& a) {
  return unmarshalObjectArray(t, n, a);
}
Error unmarshalJSON(const JsonTree& t, uint32_t n, SendRecArray& a) {
  return unmarshalObjectArray(t, n, a);
}
Error unmarshalJSON(const JsonTree& t, uint32_t n, NfyCompArray& a) {
  return unmarshalObjectArray(t, n, a);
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
Error unmarshalObjectArray(const JsonTree& t, uint32_t n, ComponentArray& array) {
  return objectArrayAt(t, n, array);
}
Error unmarshalObjectArray(const JsonTree& t, uint32_t n, SendRecArray& array) {
  return objectArrayAt(t, n, array);
}
Error unmarshalObjectArray(const JsonTree& t, uint32_t n, NfyCompArray& array) {
  return objectArrayAt(t, n, array);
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
Error unmarshalUnion(const JsonTree& t, uint32_t n, ComponentArray& pa) {
  return unionAt(t, n, pa);
}
Error unmarshalUnion(const JsonTree& t, uint32_t n, SendRecArray& pa) {
  return unionAt(t, n, pa);
}
Error unmarshalUnion(const JsonTree& t, uint32_t n, NfyCompArray& pa) {
  return unionAt(t, n, pa);
}
