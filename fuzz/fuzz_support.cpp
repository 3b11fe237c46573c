#include "fuzz/fuzz_support.h"

#include "agent/platform/json_reader.h"

using namespace tallowbright;

std::vector<std::string_view> splitAtNul(std::string_view text, size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.push_back(text);
  out.resize(parts);
  return out;
}

std::string padded(std::string_view body) {
  std::string out = " \t\r\n";
  out += body;
  out += "\n\t ";
  return out;
}

std::string underUnknownKey(std::string_view body) {
  std::string out = "{\"fuzzNoSuchMember\": ";
  out += body;
  out += "}";
  return out;
}

// Reads the text and checks, as each array closes, that it holds as many
// elements as the look ahead counted at its opening: lists reserve their
// memory from that count. Only a text that reads through to its end counts.
bool isJsonValue(std::string_view text) {
  struct Open {
    size_t counted;
    size_t read;
    bool array;
  };
  std::vector<Open> open;
  bool miscounted = false;
  JsonCursor cursor(text);
  for (;;) {
    const JsonToken t = cursor.next();
    switch (t.kind()) {
      case JsonKind::End:
        FUZZ_CHECK(!miscounted, "an array holds another number of elements than was counted");
        return true;
      case JsonKind::Error:
        return false;
      case JsonKind::Key:
        continue;
      case JsonKind::Close:
        if (open.back().array && open.back().counted != open.back().read) miscounted = true;
        open.pop_back();
        continue;
      default:
        break;
    }
    if (!open.empty()) ++open.back().read;
    if (t.kind() == JsonKind::Array || t.kind() == JsonKind::Object) {
      const bool array = t.kind() == JsonKind::Array;
      open.push_back(Open{array ? countElements(text, t.begin()) : 0, 0, array});
    }
  }
}
