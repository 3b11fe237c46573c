#include "agent/record_reader.h"

#include <charconv>
#include <utility>

#include "agent/decode.h"
#include "agent/logger.h"
#include "agent/platform/text.h"
#include "agent/record_fields.h"
#include "agent/redact.h"

namespace {

bool isContainer(const JsonToken& t) {
  return t.kind == JsonKind::Array || t.kind == JsonKind::Object;
}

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
  }
  return "a value";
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

template <class R>
void recordKey(Frame& f, std::string_view key) {
  f.member = findMember(RecordTable<R>::members, key, f.hint);
}

// Duplicate keys are read in turn, so the last one wins (records merge).
template <class R>
void recordValue(RecordDecoder& d, Frame& f, const JsonToken& t) {
  const auto* m = static_cast<const Member<R>*>(f.member);
  if (m == nullptr) return;  // unknown members are skipped whatever they hold
  m->read(d, t, *static_cast<R*>(f.target));
}

template <class R>
void openRecordOf(RecordDecoder& d, const JsonToken& t, R& rec, const Where& w, Scope scope) {
  d.open(t, recordValue<R>, recordKey<R>, &rec, w, scope);
}

template <class R>
void readRecord(RecordDecoder& d, const JsonToken& t, R& rec, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind != JsonKind::Object) {
    d.reject(t, "record", w);
    return;
  }
  openRecordOf(d, t, rec, w, Scope::Shared);
}

}  // namespace

Error RecordDecoder::run(ValueFn root, void* target, const Where& w) {
  frames_.clear();
  frames_.reserve(16);  // records nest only a few levels; unknown values are skipped
  Frame top;
  top.onValue = root;
  top.target = target;
  top.where = w;
  frames_.push_back(std::move(top));
  if (Error e = readJson(text_, *this)) return e;
  for (const Span& s : logs_) {
    log(kUndecodableListLabel, rawValueForLog(text_.substr(s.begin, s.end - s.begin)));
  }
  return stopError_ ? stopError_ : kindError_;
}

std::string RecordDecoder::kindErrorText(const JsonToken& t, std::string_view expected,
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

void RecordDecoder::reject(const JsonToken& t, std::string_view expected, const Where& w) {
  if (!kindError_) kindError_ = kindErrorText(t, expected, w);
}

void RecordDecoder::stop(Error e) {
  if (!stopError_) stopError_ = std::move(e);
}

bool RecordDecoder::charge(size_t bytes) {
  if (bytes <= memoryBound_ - charged_) {
    charged_ += bytes;
    return true;
  }
  stop("the records of this reply would take more than " + std::to_string(memoryBound_ >> 20) +
       " MiB");
  return false;
}

void RecordDecoder::open(const JsonToken& t, ValueFn onValue, KeyFn onKey, void* target,
                         const Where& w, Scope scope) {
  Frame f;
  f.onValue = onValue;
  f.onKey = onKey;
  f.target = target;
  f.where = w;
  f.begin = t.begin;
  f.scope = scope;
  if (scope != Scope::Shared) f.outerKindError = std::exchange(kindError_, std::nullopt);
  frames_.push_back(std::move(f));
}

void RecordDecoder::value(const JsonToken& t) {
  if (skipDepth_ > 0 || stopped()) {
    if (isContainer(t)) ++skipDepth_;
    return;
  }
  size_t open = frames_.size();
  Frame& f = frames_.back();
  f.onValue(*this, f, t);
  // A container that nobody opened a frame for (unknown member, wrong kind,
  // a value left alone, or the reading stopped) is skipped to its end.
  if (isContainer(t) && frames_.size() == open) ++skipDepth_;
}

void RecordDecoder::key(uint32_t begin, uint32_t end, bool escaped) {
  if (skipDepth_ > 0 || stopped()) return;
  Frame& f = frames_.back();
  if (f.onKey == nullptr) return;
  std::string_view quoted = text_.substr(begin, end - begin);
  std::string_view k = quoted.substr(1, quoted.size() - 2);
  if (escaped) {
    keyScratch_.clear();
    appendUnescaped(keyScratch_, k);
    k = keyScratch_;
  }
  f.onKey(f, k);
}

void RecordDecoder::close(uint32_t end) {
  if (skipDepth_ > 0) {
    --skipDepth_;
    return;
  }
  if (frames_.back().scope == Scope::Shared) {
    frames_.pop_back();
    return;
  }
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  // A tolerant value ends: its first kind error, if any, ends the reading. When
  // the reading stopped inside it, it failed all the same.
  Error inner = std::exchange(kindError_, std::move(f.outerKindError));
  if (!stopped() && !inner) return;
  stop(std::move(inner));
  if (f.scope == Scope::OwnLogged) logs_.push_back({f.begin, end});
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
void readValue(RecordDecoder& d, const JsonToken& t, int64_t& v, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind == JsonKind::Number && parseInteger(d.raw(t), v)) return;
  d.reject(t, "integer", w);
}

void readValue(RecordDecoder& d, const JsonToken& t, std::string& v, const Where& w) {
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

void readValue(RecordDecoder& d, const JsonToken& t, bool& v, const Where& w) {
  if (t.kind == JsonKind::Null) return;
  if (t.kind != JsonKind::Bool) {
    d.reject(t, "boolean", w);
    return;
  }
  v = (t.flags & kJsonTrue) != 0;
}

#define READ_RECORD(R)                                                         \
  void readValue(RecordDecoder& d, const JsonToken& t, R& v, const Where& w) { \
    readRecord(d, t, v, w);                                                    \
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

void openRecord(RecordDecoder& d, const JsonToken& t, Component& rec, const Where& w, Scope scope) {
  openRecordOf(d, t, rec, w, scope);
}
void openRecord(RecordDecoder& d, const JsonToken& t, SendRec& rec, const Where& w, Scope scope) {
  openRecordOf(d, t, rec, w, scope);
}
void openRecord(RecordDecoder& d, const JsonToken& t, NfyComp& rec, const Where& w, Scope scope) {
  openRecordOf(d, t, rec, w, scope);
}

void readValue(RecordDecoder& d, const JsonToken& t, std::vector<ComponentList>& v,
               const Where& w) {
  readPlainList(d, t, v, w);
}
