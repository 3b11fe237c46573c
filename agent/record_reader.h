#pragma once
// Reading JSON text straight into the reply records as the cursor goes
// through it, member by member, without building a tree first. Each reader is
// handed the first token of its value and leaves the cursor after the value's
// last token; whatever it leaves unread of a container is skipped.
//
// A value of the wrong kind leaves its member as it was and reading goes on;
// the first such kind error fails the reply once everything has been read.
// The tolerant list readers read their value in a scope of its own: a kind
// error inside it, or any other error of theirs, ends the reading at once.
// A syntax error anywhere wins over both, and nothing is logged then: the
// text must read as JSON before any of its values count.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/models.h"
#include "agent/platform/error.h"
#include "agent/platform/huge_pages.h"
#include "agent/platform/json_reader.h"

// The records read from one text may take this much memory; a text that would
// need more fails before the memory is taken.
inline constexpr size_t kRecordMemoryBound = size_t{256} << 20;

// Where a value is read into, for the kind error's text: "Info.Result", or with
// `element` set "an element of Response.ComponentList".
struct Where {
  std::string_view record;
  std::string_view key;
  bool element = false;
};

// One reading of one text: the cursor, the errors met, the memory charged and
// the raw texts to log.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text, size_t memoryBound = kRecordMemoryBound)
      : cursor_(text), memoryBound_(memoryBound) {}

  // Reads the text into `out`, named `name` in kind errors. Returns the
  // syntax error, else the error that stopped the reading, else the first
  // kind error.
  template <class R>
  Error read(R& out, std::string_view name);

  // The raw texts of the record lists that failed, innermost first, for the
  // diagnostic log; none after a syntax error.
  const std::vector<std::string_view>& undecodable() const { return undecodable_; }

  JsonToken next() { return cursor_.next(); }
  void skip() { cursor_.skip(); }
  std::string_view text() const { return cursor_.text(); }
  std::string_view raw(const JsonToken& t) const { return cursor_.raw(t); }
  // A key token's text with its escapes resolved; valid until the next key.
  std::string_view keyText(const JsonToken& t);

  // Notes a kind error for the value `t`; only the first one counts.
  void reject(const JsonToken& t, std::string_view expected, const Where& w);
  // The text such a kind error has.
  std::string kindErrorText(const JsonToken& t, std::string_view expected, const Where& w) const;
  // Puts `e` in place of the kind error met so far and returns that one: a
  // tolerant value sets the outer one aside while it reads.
  Error exchangeKindError(Error e) { return std::exchange(kindError_, std::move(e)); }
  // Ends the reading with `e`; the rest of the text is only checked for syntax.
  void stop(Error e);
  bool stopped() const { return stopError_.has_value(); }
  // Counts `bytes` more memory for the records; past the memory bound the
  // reading stops and this returns false, and the memory must not be taken.
  bool charge(size_t bytes);
  // Puts text[begin, end) in the diagnostic log once the reading is done.
  void logRaw(uint32_t begin, uint32_t end) {
    undecodable_.push_back(text().substr(begin, end - begin));
  }

 private:
  JsonCursor cursor_;
  size_t memoryBound_;
  size_t charged_ = 0;  // memory the records take so far
  Error kindError_;
  Error stopError_;
  std::vector<std::string_view> undecodable_;
  std::string keyScratch_;
};

// The integer a JSON number's text stands for, when it has neither fraction
// nor exponent and fits in 64 bits; `v` is only set then.
bool parseInteger(std::string_view raw, int64_t& v);

// Reads the value that starts with token `t` into `v`. Null leaves scalars
// and records alone.
void readValue(RecordReader& d, const JsonToken& t, int64_t& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, std::string& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, bool& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Counter& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, ActiveJobs& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Starter& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Component& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, InOutStruct& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, SendRec& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Store& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, CounterInfo& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, CounterData& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Info& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, LoginResponse& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, NfyComp& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, ComponentList& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Response& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, ServerStatus& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, License& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Kelto& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, Data& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, SystemInfo& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, GatekeeperSettings& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, GatekeeperConfig& v, const Where& w);

// The plain list of the server status.
void readValue(RecordReader& d, const JsonToken& t, std::vector<ComponentList>& v, const Where& w);

// The five tolerant list types (tolerant.cpp).
void readValue(RecordReader& d, const JsonToken& t, intarray& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, stringarray& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, ComponentArray& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, SendRecArray& v, const Where& w);
void readValue(RecordReader& d, const JsonToken& t, NfyCompArray& v, const Where& w);

// Reads the members of the object just opened into `rec`; returns the end of
// its text (or where a syntax error stopped the reading). Duplicate keys are
// read in turn, so the last one wins; unknown members are skipped.
uint32_t readMembers(RecordReader& d, Component& rec);
uint32_t readMembers(RecordReader& d, SendRec& rec);
uint32_t readMembers(RecordReader& d, NfyComp& rec);

// Empties `v` and takes the memory for all the elements of the array `t`
// opens, charged first: growing by doubling would touch and copy about twice
// as much. False when the charge stopped the reading.
template <class T>
bool reserveList(RecordReader& d, const JsonToken& t, std::vector<T>& v) {
  v.clear();
  const size_t elements = countElements(d.text(), t.begin);
  if (elements > v.capacity()) {
    if (!d.charge(elements * sizeof(T))) return false;
    v.reserve(elements);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
  }
  return true;
}

// Reads the elements of the array just opened into `v` (null elements stay
// zero); returns the end of its text. A list grows only after its growth is
// charged: a text of a few bytes per element can stand for elements of
// kilobytes each.
template <class T>
uint32_t readElements(RecordReader& d, std::vector<T>& v, const Where& w) {
  const Where element{w.record, w.key, true};
  for (;;) {
    const JsonToken t = d.next();
    if (t.kind == JsonKind::Close || t.kind == JsonKind::Error) return t.end;
    if (!d.stopped()) {
      if (v.size() == v.capacity()) {
        const size_t more = v.capacity() < 4 ? 4 : v.capacity();
        if (d.charge(more * sizeof(T))) v.reserve(v.capacity() + more);
      }
      if (!d.stopped()) readValue(d, t, v.emplace_back(), element);
    }
    d.skip();
  }
}

template <class R>
Error RecordReader::read(R& out, std::string_view name) {
  const JsonToken t = cursor_.next();
  if (t.kind != JsonKind::Error) {
    readValue(*this, t, out, Where{name, {}, false});
    cursor_.skip();
  }
  // Only white space may follow the value.
  if (cursor_.next().kind == JsonKind::Error) {
    undecodable_.clear();
    return cursor_.error();
  }
  return stopError_ ? stopError_ : kindError_;
}
