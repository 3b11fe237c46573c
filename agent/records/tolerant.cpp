#include "agent/records/tolerant.h"

#include "agent/platform/integer_syntax.h"
#include "agent/records/record_fields.h"

namespace tallowbright {

namespace {

// A plain-value list read as an array, in its own scope.
template <class T>
void readArray(RecordReader& d, JsonToken t, std::vector<T>& v, const Where& w) {
  if (!reserveList(d, t, v)) return;
  readOwnScope(d, t, false, [&] { return readElements(d, v, w); });
}

}  // namespace

void rejectUnion(RecordReader& d, JsonToken t) {
  const char* error = nullptr;
  switch (t.kind()) {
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
  d.logRaw(t.begin(), t.end());
  d.stop(error);
}

void readValue(RecordReader& d, JsonToken t, intarray& v, const Where&) {
  const Where where{ListTable<intarray>::kName, {}, false};
  int64_t one = 0;
  switch (t.kind()) {
    case JsonKind::Array:
      readArray(d, t, v, where);
      return;
    case JsonKind::Null:
      break;
    case JsonKind::Number:
      if (parseJsonInteger(d.raw(t), one)) break;
      [[fallthrough]];
    default:
      d.stop(d.kindErrorText(t, "integer", where));
      return;
  }
  v.assign(1, one);
}

void readValue(RecordReader& d, JsonToken t, stringarray& v, const Where&) {
  if (t.kind() == JsonKind::String) {
    v.assign(1, stringText(d.raw(t), (t.flags() & kJsonEscaped) != 0));
  } else if (t.kind() == JsonKind::Array) {
    readArray(d, t, v, Where{ListTable<stringarray>::kName, {}, false});
  }
}

}  // namespace tallowbright
