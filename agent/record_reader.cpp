#include "agent/record_reader.h"

#include <charconv>
#include <utility>

#include "agent/platform/text.h"
#include "agent/record_fields.h"
#include "agent/redact.h"

namespace {

std::string describeFound(const JsonToken& t, std::string_view raw) {
  switch (t.kind) {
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

// Keys are matched exactly first, then without regard to letter case. Members
// usually arrive in declared order, so the one after the last match is tried
// before the whole table.
template <class R, size_t N>
const Member<R>* findMember(const std::array<Member<R>, N>& members, std::string_view key,
                            uint32_t& hint) {
  if (hint < N && members[hint].key == key) return &members[hint++];
  for (uint32_t i = 0; i < N; ++i) {
    if (members[i].key == key) {
      hint = i + 1;
      return &members[i];
    }
  }
  for (uint32_t i = 0; i < N; ++i) {
    if (equalsFolded(key, members[i].key)) {
      hint = i + 1;
      return &members[i];
    }
  }
  return nullptr;
}

// Reads the members of the object just opened into `rec`.
template <class R>
uint32_t readRecordMembers(RecordReader& d, R& rec) {
  uint32_t hint = 0;
  for (;;) {
    const JsonToken key = d.next();
    if (key.kind != JsonKind::Key) return key.end;  // the close, or a syntax error
    const Member<R>* m =
        d.stopped() ? nullptr : findMember(RecordTable<R>::members, d.keyText(key), hint);
    const JsonToken value = d.next();
    if (value.kind == JsonKind::Error) return value.end;
    if (m != nullptr) m->read(d, value, rec);
    d.skip();
  }
}

template <class R>
void readRecord(RecordReader& d, const JsonToken& t, R& rec, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind != JsonKind::Object) {
    d.reject(t, "record", w);
    return;
  }
  readRecordMembers(d, rec);
}

}  // namespace

std::string_view RecordReader::keyText(const JsonToken& t) {
  const std::string_view k = raw(t).substr(1, t.end - t.begin - 2);
  if ((t.flags & kJsonEscaped) == 0) return k;
  keyScratch_.clear();
  appendUnescaped(keyScratch_, k);
  return keyScratch_;
}

std::string RecordReader::kindErrorText(const JsonToken& t, std::string_view expected,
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
  std::string found = secret && t.kind == JsonKind::Number ? "a number" : describeFound(t, raw(t));
  return "cannot read " + found + " into " + where + " (" + std::string(expected) + ")";
}

void RecordReader::reject(const JsonToken& t, std::string_view expected, const Where& w) {
  if (!kindError_) kindError_ = kindErrorText(t, expected, w);
}

void RecordReader::stop(Error e) {
  if (!stopError_) stopError_ = std::move(e);
}

bool RecordReader::charge(size_t bytes) {
  if (bytes <= memoryBound_ - charged_) {
    charged_ += bytes;
    return true;
  }
  stop("the records of this reply would take more than " + std::to_string(memoryBound_ >> 20) +
       " MiB");
  return false;
}

bool parseInteger(std::string_view raw, int64_t& v) {
  // Counters are short: up to 18 digits cannot overflow, so they are summed
  // directly; longer ones go through the checked conversion.
  size_t first = !raw.empty() && raw[0] == '-' ? 1 : 0;
  size_t digits = raw.size() - first;
  if (digits > 0 && digits <= 18) {
    uint64_t sum = 0;
    for (size_t i = first; i < raw.size(); ++i) {
      unsigned digit = static_cast<unsigned char>(raw[i]) - unsigned{'0'};
      if (digit > 9) return false;  // a fraction or an exponent
      sum = sum * 10 + digit;
    }
    v = first ? -static_cast<int64_t>(sum) : static_cast<int64_t>(sum);
    return true;
  }
  int64_t parsed = 0;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), parsed);
  if (ec != std::errc() || end != raw.data() + raw.size()) return false;
  v = parsed;
  return true;
}

// Integers: a number without fraction or exponent within the signed 64-bit range.
void readValue(RecordReader& d, const JsonToken& t, int64_t& v, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind == JsonKind::Number && parseInteger(d.raw(t), v)) return;
  d.reject(t, "integer", w);
}

void readValue(RecordReader& d, const JsonToken& t, std::string& v, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind != JsonKind::String) {
    d.reject(t, "string", w);
    return;
  }
  std::string_view raw = d.raw(t);
  // Strings longer than the inline buffer take memory of their own.
  if (raw.size() > 2 + 15 && !d.charge(raw.size() - 1)) return;
  v = stringText(raw, (t.flags & kJsonEscaped) != 0);
}

void readValue(RecordReader& d, const JsonToken& t, bool& v, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind != JsonKind::Bool) {
    d.reject(t, "boolean", w);
    return;
  }
  v = (t.flags & kJsonTrue) != 0;
}

#define READ_RECORD(R)                                                        \
  void readValue(RecordReader& d, const JsonToken& t, R& v, const Where& w) { \
    readRecord(d, t, v, w);                                                   \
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

uint32_t readMembers(RecordReader& d, Component& rec) {
  return readRecordMembers(d, rec);
}
uint32_t readMembers(RecordReader& d, SendRec& rec) {
  return readRecordMembers(d, rec);
}
uint32_t readMembers(RecordReader& d, NfyComp& rec) {
  return readRecordMembers(d, rec);
}

void readValue(RecordReader& d, const JsonToken& t, std::vector<ComponentList>& v, const Where& w) {
  if (t.kind == JsonKind::Null) {
    v.clear();
    return;
  }
  if (t.kind != JsonKind::Array) {
    d.reject(t, "list", w);
    return;
  }
  if (reserveList(d, t, v)) readElements(d, v, w);
}
