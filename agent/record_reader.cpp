#include "agent/record_reader.h"

#include <charconv>

#include "agent/record_fields.h"
#include "agent/tolerant.h"

namespace {

std::string describeFound(const JsonTree& t, uint32_t n) {
  switch (t.nodes[n].kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return "a boolean";
    case JsonKind::Number: {
      // Long numbers are cut short: the message is for a log line.
      std::string_view raw = t.raw(n);
      if (raw.size() > 40) return "the number " + std::string(raw.substr(0, 40)) + "...";
      return "the number " + std::string(raw);
    }
    case JsonKind::String:
      return "a string";
    case JsonKind::Array:
      return "an array";
    case JsonKind::Object:
      return "an object";
  }
  return "a value";
}

// Keys are matched exactly first, then without regard to letter case. Members
// usually arrive in declared order, so the one after the last match is tried
// before the whole table.
template <class R, size_t N>
const Member<R>* findMember(const std::array<Member<R>, N>& members, std::string_view key,
                            size_t& hint) {
  if (hint < N && members[hint].key == key) return &members[hint++];
  for (size_t i = 0; i < N; ++i) {
    if (members[i].key == key) {
      hint = i + 1;
      return &members[i];
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (keyEqualsFolded(key, members[i].key)) {
      hint = i + 1;
      return &members[i];
    }
  }
  return nullptr;
}

template <class R>
void readRecord(ReadState& s, uint32_t n, R& rec, const Where& w) {
  const JsonNode& node = s.tree.nodes[n];
  if (node.kind == JsonKind::Null) return;
  if (node.kind != JsonKind::Object) {
    noteKindError(s, n, "record", w);
    return;
  }
  const auto& members = RecordTable<R>::members;
  size_t hint = 0;
  // Duplicate keys are read in turn, so the last one wins (records merge).
  for (uint32_t c = n + 1; c < node.after; c = s.tree.nodes[c].after) {
    const Member<R>* m = findMember(members, s.tree.key(c, s.keyScratch), hint);
    if (m == nullptr) continue;  // unknown members are skipped whatever they hold
    m->read(s, c, rec);
    if (s.stopError) return;
  }
}

}  // namespace

void noteKindError(ReadState& s, uint32_t n, std::string_view expected, const Where& w) {
  if (s.kindError) return;
  std::string where;
  if (w.element) where = "an element of ";
  where += w.record;
  if (!w.key.empty()) {
    where += '.';
    where += w.key;
  }
  // The values of secret members stay out of the log, error texts included.
  bool secret = keyEqualsFolded(w.key, "sessionToken") || keyEqualsFolded(w.key, "LicenseKey");
  std::string found =
      secret && s.tree.nodes[n].kind == JsonKind::Number ? "a number" : describeFound(s.tree, n);
  s.kindError = "cannot read " + found + " into " + where + " (" + std::string(expected) + ")";
}

// Integers: a number without fraction or exponent within the signed 64-bit range.
void readValue(ReadState& s, uint32_t n, int64_t& v, const Where& w) {
  const JsonNode& node = s.tree.nodes[n];
  if (node.kind == JsonKind::Null) return;
  if (node.kind == JsonKind::Number) {
    std::string_view raw = s.tree.raw(n);
    int64_t parsed = 0;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
    if (ec == std::errc() && end == raw.data() + raw.size()) {
      v = parsed;
      return;
    }
  }
  noteKindError(s, n, "integer", w);
}

void readValue(ReadState& s, uint32_t n, std::string& v, const Where& w) {
  const JsonNode& node = s.tree.nodes[n];
  if (node.kind == JsonKind::Null) return;
  if (node.kind != JsonKind::String) {
    noteKindError(s, n, "string", w);
    return;
  }
  v = s.tree.stringValue(n);
}

void readValue(ReadState& s, uint32_t n, bool& v, const Where& w) {
  const JsonNode& node = s.tree.nodes[n];
  if (node.kind == JsonKind::Null) return;
  if (node.kind != JsonKind::Bool) {
    noteKindError(s, n, "boolean", w);
    return;
  }
  v = (node.flags & kJsonTrue) != 0;
}

#define READ_RECORD(R)                                             \
  void readValue(ReadState& s, uint32_t n, R& v, const Where& w) { \
    readRecord(s, n, v, w);                                        \
  }
READ_RECORD(Counter)
READ_RECORD(ActiveJobs)
READ_RECORD(Starter)
READ_RECORD(Component)
READ_RECORD(InOutStruct)
READ_RECORD(SendRec)
READ_RECORD(Store)
READ_RECORD(CounterInfo)
READ_RECORD(CounterData)
READ_RECORD(Info)
READ_RECORD(LoginResponse)
READ_RECORD(NfyComp)
READ_RECORD(ComponentList)
READ_RECORD(Response)
READ_RECORD(ServerStatus)
READ_RECORD(License)
READ_RECORD(Kelto)
READ_RECORD(Data)
READ_RECORD(SystemInfo)
READ_RECORD(GatekeeperSettings)
READ_RECORD(GatekeeperConfig)
#undef READ_RECORD

void readValue(ReadState& s, uint32_t n, std::vector<ComponentList>& v, const Where& w) {
  readPlainList(s, n, v, w);
}

// Tolerant lists: the decoder gets the value (its raw text is tree.raw(n)) and
// its error ends the reading.
template <class T>
static void readTolerant(ReadState& s, uint32_t n, T& v) {
  if (Error e = unmarshalJSON(s.tree, n, v)) s.stopError = std::move(e);
}

void readValue(ReadState& s, uint32_t n, intarray& v, const Where&) {
  readTolerant(s, n, v);
}
void readValue(ReadState& s, uint32_t n, stringarray& v, const Where&) {
  readTolerant(s, n, v);
}
void readValue(ReadState& s, uint32_t n, ComponentArray& v, const Where&) {
  readTolerant(s, n, v);
}
void readValue(ReadState& s, uint32_t n, SendRecArray& v, const Where&) {
  readTolerant(s, n, v);
}
void readValue(ReadState& s, uint32_t n, NfyCompArray& v, const Where&) {
  readTolerant(s, n, v);
}
