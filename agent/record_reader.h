#pragma once
// Reading parsed JSON values into the reply records, member by member.
// A value of the wrong kind leaves its member as it was and reading goes on;
// the first such kind error fails the reply once everything has been read.
// An error of a tolerant list decoder ends the reading at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/models.h"
#include "agent/platform/error.h"
#include "agent/platform/json_reader.h"

struct ReadState {
  explicit ReadState(const JsonTree& t) : tree(t) {}

  const JsonTree& tree;
  Error kindError;  // the first kind error met
  Error stopError;  // a tolerant decoder's error; nothing more is read
  std::string keyScratch{};

  // The outcome of a finished reading: the stopping error wins over a kind error.
  Error result() const { return stopError ? stopError : kindError; }
};

// Where a value is read into, for the kind error's text: "Info.Result", or with
// `element` set "an element of Response.ComponentList".
struct Where {
  std::string_view record;
  std::string_view key;
  bool element = false;
};

// Notes a kind error for the value at node `n`; only the first one is kept.
void noteKindError(ReadState& s, uint32_t n, std::string_view expected, const Where& w);

void readValue(ReadState& s, uint32_t n, int64_t& v, const Where& w);
void readValue(ReadState& s, uint32_t n, std::string& v, const Where& w);
void readValue(ReadState& s, uint32_t n, bool& v, const Where& w);

// Records: a JSON object fills the record, null leaves it alone.
void readValue(ReadState& s, uint32_t n, Counter& v, const Where& w);
void readValue(ReadState& s, uint32_t n, ActiveJobs& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Starter& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Component& v, const Where& w);
void readValue(ReadState& s, uint32_t n, InOutStruct& v, const Where& w);
void readValue(ReadState& s, uint32_t n, SendRec& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Store& v, const Where& w);
void readValue(ReadState& s, uint32_t n, CounterInfo& v, const Where& w);
void readValue(ReadState& s, uint32_t n, CounterData& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Info& v, const Where& w);
void readValue(ReadState& s, uint32_t n, LoginResponse& v, const Where& w);
void readValue(ReadState& s, uint32_t n, NfyComp& v, const Where& w);
void readValue(ReadState& s, uint32_t n, ComponentList& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Response& v, const Where& w);
void readValue(ReadState& s, uint32_t n, ServerStatus& v, const Where& w);
void readValue(ReadState& s, uint32_t n, License& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Kelto& v, const Where& w);
void readValue(ReadState& s, uint32_t n, Data& v, const Where& w);
void readValue(ReadState& s, uint32_t n, SystemInfo& v, const Where& w);
void readValue(ReadState& s, uint32_t n, GatekeeperSettings& v, const Where& w);
void readValue(ReadState& s, uint32_t n, GatekeeperConfig& v, const Where& w);

// The plain list of the server status.
void readValue(ReadState& s, uint32_t n, std::vector<ComponentList>& v, const Where& w);

// The five tolerant list types hand the value to their own decoder.
void readValue(ReadState& s, uint32_t n, intarray& v, const Where& w);
void readValue(ReadState& s, uint32_t n, stringarray& v, const Where& w);
void readValue(ReadState& s, uint32_t n, ComponentArray& v, const Where& w);
void readValue(ReadState& s, uint32_t n, SendRecArray& v, const Where& w);
void readValue(ReadState& s, uint32_t n, NfyCompArray& v, const Where& w);

// A plain list: a JSON array read element by element into a new list (null
// elements stay zero), null gives the empty list, anything else is a kind error.
template <class T>
void readPlainList(ReadState& s, uint32_t n, std::vector<T>& v, const Where& w) {
  const JsonNode& node = s.tree.nodes[n];
  if (node.kind == JsonKind::Null) {
    v.clear();
    return;
  }
  if (node.kind != JsonKind::Array) {
    noteKindError(s, n, "list", w);
    return;
  }
  v.clear();
  size_t count = 0;
  for (uint32_t c = n + 1; c < node.after; c = s.tree.nodes[c].after) ++count;
  v.reserve(count);
  const Where elementWhere{w.record, w.key, true};
  for (uint32_t c = n + 1; c < node.after; c = s.tree.nodes[c].after) {
    readValue(s, c, v.emplace_back(), elementWhere);
    if (s.stopError) return;
  }
}
