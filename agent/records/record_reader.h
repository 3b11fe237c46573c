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
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/platform/error.h"
#include "agent/platform/huge_pages.h"
#include "agent/platform/json_reader.h"
#include "agent/platform/text.h"
#include "agent/records/reply_records.h"

namespace tallowbright {

// The records read from one text may take this much memory; a text that would
// need more fails before the memory is taken.
inline constexpr size_t kRecordMemoryBound = size_t{256} << 20;

// The member table of record R (record_fields.h): its name and one entry per
// member. A type is a record when it has a table.
template <class R>
struct RecordTable;
template <class R>
concept Record = requires {
  RecordTable<R>::members;
};

class RecordReader;
struct Where;

// One entry of a member table: the JSON key and the reader of the member.
// Readers take their token by value, in two registers: taken by reference,
// each token the cursor hands back was copied through the stack by GCC in one
// wide load over two narrow stores, a store-forwarding stall on every token.
template <class R>
struct Member {
  std::string_view key;
  void (*read)(RecordReader&, JsonToken, R&);
};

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

  // Reads the text into `out`, named after its table in kind errors. Returns
  // the syntax error, else the error that stopped the reading, else the first
  // kind error.
  template <Record R>
  Error read(R& out);

  // The raw texts of the record lists that failed, innermost first, for the
  // diagnostic log; none after a syntax error.
  const std::vector<std::string_view>& undecodable() const { return undecodable_; }

  JsonToken next() { return cursor_.next(); }
  void skip() { cursor_.skip(); }
  std::string_view text() const { return cursor_.text(); }
  std::string_view raw(const JsonToken& t) const { return cursor_.raw(t); }
  // A key token's text with its escapes resolved; valid until the next key.
  std::string_view keyText(JsonToken t) {
    const std::string_view quoted = raw(t);
    const std::string_view k{quoted.data() + 1, quoted.size() - 2};
    return (t.flags() & kJsonEscaped) == 0 ? k : unescapedKey(k);
  }

  // Notes a kind error for the value `t`; only the first one counts.
  void reject(JsonToken t, std::string_view expected, const Where& w);
  // The text such a kind error has.
  std::string kindErrorText(JsonToken t, std::string_view expected, const Where& w) const;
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

  std::string_view unescapedKey(std::string_view k);
};

// Reads the value that starts with token `t` into `v`. Null leaves scalars
// and records alone.
void readValue(RecordReader& d, JsonToken t, int64_t& v, const Where& w);
void readValue(RecordReader& d, JsonToken t, std::string& v, const Where& w);
void readValue(RecordReader& d, JsonToken t, bool& v, const Where& w);

// Records: an object whose members are read by the table; null leaves the
// record alone, any other value is a kind error.
template <Record R>
void readValue(RecordReader& d, JsonToken t, R& v, const Where& w);

// A plain list: a JSON array only; null empties it.
template <class T>
void readValue(RecordReader& d, JsonToken t, std::vector<T>& v, const Where& w);

// Reads the members of the object just opened into `rec`; returns the end of
// its text (or where a syntax error stopped the reading). Duplicate keys are
// read in turn, so the last one wins; unknown members are skipped.
template <Record R>
uint32_t readMembers(RecordReader& d, R& rec);

// Empties `v` and takes the memory for all the elements of the array `t`
// opens, charged first: growing by doubling would touch and copy about twice
// as much. False when the charge stopped the reading.
template <class T>
bool reserveList(RecordReader& d, JsonToken t, std::vector<T>& v) {
  v.clear();
  const size_t elements = countElements(d.text(), t.begin());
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
    if (t.kind() == JsonKind::Close || t.kind() == JsonKind::Error) return t.end();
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

template <Record R>
Error RecordReader::read(R& out) {
  const JsonToken t = cursor_.next();
  if (t.kind() != JsonKind::Error) {
    readValue(*this, t, out, Where{RecordTable<R>::kName, {}, false});
    cursor_.skip();
  }
  // Only white space may follow the value.
  if (cursor_.next().kind() == JsonKind::Error) {
    undecodable_.clear();
    return cursor_.error();
  }
  return stopError_ ? stopError_ : kindError_;
}

// Whether two keys are the same bytes. Keys are short, so they are compared a
// word at a time in line (the last word overlapping the one before) rather
// than through a call to memcmp for every member.
inline bool sameKey(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto half = [](const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (word(x + i) != word(y + i)) return false;
    }
    return word(x + n - 8) == word(y + n - 8);
  }
  if (n >= 4) return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

// Keys are matched exactly first, then without regard to letter case. Members
// usually arrive in declared order, so the one after the last match is tried
// before the whole table.
template <class R, size_t N>
const Member<R>* findMember(const std::array<Member<R>, N>& members, std::string_view key,
                            uint32_t& hint) {
  if (hint < N && sameKey(members[hint].key, key)) return &members[hint++];
  for (uint32_t i = 0; i < N; ++i) {
    if (sameKey(members[i].key, key)) {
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

template <Record R>
uint32_t readMembers(RecordReader& d, R& rec) {
  uint32_t hint = 0;
  for (;;) {
    const JsonToken key = d.next();
    if (key.kind() != JsonKind::Key) return key.end();  // the close, or a syntax error
    const Member<R>* m =
        d.stopped() ? nullptr : findMember(RecordTable<R>::members, d.keyText(key), hint);
    const JsonToken value = d.next();
    if (value.kind() == JsonKind::Error) return value.end();
    if (m != nullptr) m->read(d, value, rec);
    d.skip();
  }
}

template <Record R>
void readValue(RecordReader& d, JsonToken t, R& v, const Where& w) {
  if (t.kind() == JsonKind::Null) return;
  if (t.kind() != JsonKind::Object) {
    d.reject(t, "record", w);
    return;
  }
  readMembers(d, v);
}

template <class T>
void readValue(RecordReader& d, JsonToken t, std::vector<T>& v, const Where& w) {
  if (t.kind() == JsonKind::Null) {
    v.clear();
    return;
  }
  if (t.kind() != JsonKind::Array) {
    d.reject(t, "list", w);
    return;
  }
  if (reserveList(d, t, v)) readElements(d, v, w);
}

}  // namespace tallowbright
