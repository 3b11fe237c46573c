#include "fuzz/fuzz_support.h"

#include "agent/platform/json_reader.h"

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

namespace {

// Keeps nothing of the text but checks, as each container closes, that an
// array holds as many elements as the look ahead counted at its opening:
// lists reserve their memory from that count.
class CountCheck final : public JsonHandler {
 public:
  explicit CountCheck(std::string_view text) : text_(text) {}
  void value(const JsonToken& t) override {
    if (!open_.empty()) ++open_.back().read;
    if (t.kind == JsonKind::Array || t.kind == JsonKind::Object) {
      const bool array = t.kind == JsonKind::Array;
      open_.push_back(Open{array ? countElements(text_, t.begin) : 0, 0, array});
    }
  }
  void key(uint32_t, uint32_t, bool) override {}
  void close(uint32_t) override {
    const Open o = open_.back();
    open_.pop_back();
    // Only a text that reads through to its end counts: checked once the reading succeeded.
    if (o.array && o.counted != o.read) miscounted_ = true;
  }
  bool miscounted() const { return miscounted_; }

 private:
  struct Open {
    size_t counted;
    size_t read;
    bool array;
  };
  std::string_view text_;
  std::vector<Open> open_;
  bool miscounted_ = false;
};

}  // namespace

bool isJsonValue(std::string_view text) {
  CountCheck check(text);
  if (readJson(text, check)) return false;
  FUZZ_CHECK(!check.miscounted(), "an array holds another number of elements than was counted");
  return true;
}
