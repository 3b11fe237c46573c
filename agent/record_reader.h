#pragma once
// Reading JSON text straight into the reply records while the reader goes
// through it, member by member, without building a tree first.
//
// A value of the wrong kind leaves its member as it was and reading goes on;
// the first such kind error fails the reply once everything has been read.
// The tolerant list decoders read their value in a scope of its own: a kind
// error inside it, or any other error of theirs, ends the reading at once.
// A syntax error anywhere wins over both, and nothing is logged then: the
// text must read as JSON before any of its values count.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/models.h"
#include "agent/platform/error.h"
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

class RecordDecoder;
struct Frame;

// Reads a value that starts with token `t` inside the frame `f`.
using ValueFn = void (*)(RecordDecoder& d, Frame& f, const JsonToken& t);
// Takes the key of the member whose value comes next.
using KeyFn = void (*)(Frame& f, std::string_view key);

// How an open container relates to the errors met inside it.
enum class Scope : uint8_t {
  Shared,     // kind errors count for the whole reading
  Own,        // a tolerant decoder's value: its first kind error ends the reading
  OwnLogged,  // the same, and a failing value goes to the diagnostic log
};

// One open container being read (or the top level, which has no brackets).
struct Frame {
  ValueFn onValue = nullptr;     // each value directly inside the container
  KeyFn onKey = nullptr;         // objects: each key
  void* target = nullptr;        // the record or list being filled
  const void* member = nullptr;  // records: the member the next value fills; null skips it
  Where where{};
  uint32_t hint = 0;   // records: the table entry after the last match
  uint32_t begin = 0;  // the opening bracket, for the raw text of a logged scope
  Scope scope = Scope::Shared;
  Error outerKindError{};  // set aside while an own scope reads
};

class RecordDecoder final : public JsonHandler {
 public:
  explicit RecordDecoder(std::string_view text, size_t memoryBound = kRecordMemoryBound)
      : text_(text), memoryBound_(memoryBound) {}

  // Reads the text with `root` handling the top-level value, which fills
  // `target`. Returns the syntax error, else the error that stopped the
  // reading, else the first kind error.
  Error run(ValueFn root, void* target, const Where& w);

  std::string_view text() const { return text_; }
  std::string_view raw(const JsonToken& t) const { return text_.substr(t.begin, t.end - t.begin); }

  // Notes a kind error for the value that starts with `t`; only the first one
  // counts. A container that no frame is opened for is skipped.
  void reject(const JsonToken& t, std::string_view expected, const Where& w);
  // The text such a kind error has.
  std::string kindErrorText(const JsonToken& t, std::string_view expected, const Where& w) const;
  // Ends the reading with `e`; the rest of the text is only checked for syntax.
  void stop(Error e);
  bool stopped() const { return stopError_.has_value(); }
  // Counts `bytes` more memory for the records; past the memory bound the
  // reading stops and this returns false, and the memory must not be taken.
  bool charge(size_t bytes);
  // Puts the raw text of `t` (a scalar) in the diagnostic log once the reading is done.
  void logRaw(const JsonToken& t) { logs_.push_back({t.begin, t.end}); }

  // Opens the container that `t` starts, read by `onValue` (and `onKey`) into `target`.
  void open(const JsonToken& t, ValueFn onValue, KeyFn onKey, void* target, const Where& w,
            Scope scope);

  // JsonHandler
  void value(const JsonToken& t) override;
  void key(uint32_t begin, uint32_t end, bool escaped) override;
  void close(uint32_t end) override;

 private:
  struct Span {
    uint32_t begin, end;
  };

  std::string_view text_;
  size_t memoryBound_;
  std::vector<Frame> frames_;
  uint32_t skipDepth_ = 0;  // open containers being skipped
  Error kindError_;
  Error stopError_;
  std::vector<Span> logs_;  // raw texts of failed tolerant values, innermost first
  size_t charged_ = 0;      // memory the records take so far
  std::string keyScratch_;
};

// The integer a JSON number's text stands for, when it has neither fraction
// nor exponent and fits in 64 bits; `v` is only set then.
bool parseInteger(std::string_view raw, int64_t& v);

// Reads the value starting with `t` into `v`; a container is read as the
// reader goes on. Null leaves scalars and records alone.
void readValue(RecordDecoder& d, const JsonToken& t, int64_t& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, std::string& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, bool& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Counter& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, ActiveJobs& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Starter& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Component& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, InOutStruct& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, SendRec& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Store& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, CounterInfo& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, CounterData& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Info& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, LoginResponse& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, NfyComp& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, ComponentList& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Response& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, ServerStatus& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, License& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Kelto& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, Data& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, SystemInfo& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, GatekeeperSettings& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, GatekeeperConfig& v, const Where& w);

// The plain list of the server status.
void readValue(RecordDecoder& d, const JsonToken& t, std::vector<ComponentList>& v, const Where& w);

// The five tolerant list types hand the value to their own decoder (tolerant.cpp).
void readValue(RecordDecoder& d, const JsonToken& t, intarray& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, stringarray& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, ComponentArray& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, SendRecArray& v, const Where& w);
void readValue(RecordDecoder& d, const JsonToken& t, NfyCompArray& v, const Where& w);

// Lists read element by element into `v` after clearing it (null elements stay
// zero). A list grows only after its growth is charged: a text of a few bytes
// per element can stand for elements of kilobytes each.
template <class T>
void readListElement(RecordDecoder& d, Frame& f, const JsonToken& t) {
  auto& list = *static_cast<std::vector<T>*>(f.target);
  if (list.size() == list.capacity()) {
    const size_t more = list.capacity() < 4 ? 4 : list.capacity();
    if (!d.charge(more * sizeof(T))) return;
    list.reserve(list.capacity() + more);
  }
  readValue(d, t, list.emplace_back(), Where{f.where.record, f.where.key, true});
}

// A list takes the memory for all its elements at once, charged first:
// growing by doubling would touch and copy about twice as much.
template <class T>
void openList(RecordDecoder& d, const JsonToken& t, std::vector<T>& v, const Where& w,
              Scope scope) {
  v.clear();
  const size_t elements = countElements(d.text(), t.begin);
  if (elements > v.capacity()) {
    if (!d.charge(elements * sizeof(T))) return;
    v.reserve(elements);
  }
  d.open(t, readListElement<T>, nullptr, &v, w, scope);
}

// A plain list: a JSON array read into a new list, null gives the empty list,
// anything else is a kind error.
template <class T>
void readPlainList(RecordDecoder& d, const JsonToken& t, std::vector<T>& v, const Where& w,
                   Scope scope = Scope::Shared) {
  if (t.kind == JsonKind::Null) {
    v.clear();
    return;
  }
  if (t.kind != JsonKind::Array) {
    d.reject(t, "list", w);
    return;
  }
  openList(d, t, v, w, scope);
}

// Opens a record for reading (the token must open an object): a record
// standing for a list of one.
void openRecord(RecordDecoder& d, const JsonToken& t, Component& rec, const Where& w, Scope scope);
void openRecord(RecordDecoder& d, const JsonToken& t, SendRec& rec, const Where& w, Scope scope);
void openRecord(RecordDecoder& d, const JsonToken& t, NfyComp& rec, const Where& w, Scope scope);

// The top-level value read into a `T` through readValue.
template <class T>
void readTopLevel(RecordDecoder& d, Frame& f, const JsonToken& t) {
  readValue(d, t, *static_cast<T*>(f.target), f.where);
}
