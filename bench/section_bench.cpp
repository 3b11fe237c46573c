// In-process cost of what a run does besides the transfers: decoding the
// counter, status and system information replies of the test gatekeeper's
// scenarios, and formatting the agent section from the decoded records.
// Bytes processed are reply bytes for the decoders and section bytes for the
// formatter, so the MB/s figures compare with the reply sizes of a run. Every
// benchmark reports the same counter, size_MB (what one iteration reads or
// writes): the CSV output that scripts/bench reads wants the same columns on
// every row.
#include <benchmark/benchmark.h>

#include <string>

#include "agent/records/decode.h"
#include "agent/section/section.h"
#include "tests/gatekeeper/scenarios.h"

using namespace tallowbright;

namespace {

// Demo and Large are the test gatekeeper's scenarios; Xk is the large
// scenario's builder at k times the demo's element counts, as in the growth
// runs of scripts/bench.
enum class Size { Demo, Large, X1, X10, X100 };

struct Bodies {
  std::string counter, status, info;
};

// A fixed expiry date and clock keep the licence line the same on every run.
constexpr const char* kExpiry = "20991231";
constexpr int64_t kNowNs = 1767225600LL * 1000000000LL;  // 2026-01-01 00:00 UTC

Bodies scaled(int k) {
  gk::LargeSize size{9 * k, 3 * k, 2 * k};
  return {gk::largeSystemCounterBody(size), gk::largeServerStatusBody(size),
          gk::demoSystemInfoBody(kExpiry)};
}

const Bodies& bodies(Size size) {
  static const Bodies demo{gk::demoSystemCounterBody(), gk::demoServerStatusBody(),
                           gk::demoSystemInfoBody(kExpiry)};
  static const Bodies large{gk::largeSystemCounterBody({}), gk::largeServerStatusBody({}),
                            gk::demoSystemInfoBody(kExpiry)};
  static const Bodies x1 = scaled(1);
  static const Bodies x10 = scaled(10);
  static const Bodies x100 = scaled(100);
  switch (size) {
    case Size::Demo:
      return demo;
    case Size::Large:
      return large;
    case Size::X1:
      return x1;
    case Size::X10:
      return x10;
    case Size::X100:
      return x100;
  }
  return demo;
}

template <class R>
void decodeLoop(benchmark::State& state, const std::string& body,
                Error (*decode)(std::string_view, R&)) {
  for (auto _ : state) {
    R out{};
    if (Error e = decode(body, out)) {
      state.SkipWithError(e->c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.counters["size_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_DecodeCounter(benchmark::State& state, Size size) {
  decodeLoop<Info>(state, bodies(size).counter, decode<Info>);
}

void BM_DecodeStatus(benchmark::State& state, Size size) {
  decodeLoop<ServerStatus>(state, bodies(size).status, decode<ServerStatus>);
}

void BM_DecodeSystemInfo(benchmark::State& state, Size size) {
  decodeLoop<SystemInfo>(state, bodies(size).info, decode<SystemInfo>);
}

struct Decoded {
  Info info;
  ServerStatus status;
  SystemInfo system;
};

// Decodes all three replies; false (and the benchmark skipped) on an error.
bool decodeAll(benchmark::State& state, Size size, Decoded& d) {
  const Bodies& b = bodies(size);
  Error e = decode<Info>(b.counter, d.info);
  if (!e) e = decode<ServerStatus>(b.status, d.status);
  if (!e) e = decode<SystemInfo>(b.info, d.system);
  if (e) state.SkipWithError(e->c_str());
  return !e;
}

void BM_FormatSection(benchmark::State& state, Size size) {
  Decoded d;
  if (!decodeAll(state, size, d)) return;
  const WallClock now = [] { return kNowNs; };
  size_t sectionBytes = 0;
  for (auto _ : state) {
    std::string out;
    printAgentSection(out, d.info.Data.CounterInfo, d.status, d.system, now);
    sectionBytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sectionBytes));
  state.counters["size_MB"] = static_cast<double>(sectionBytes) / 1e6;
}

// Everything a run computes between receiving the replies and writing the
// section: the three decodes and the formatting, with fresh records each time.
void BM_DecodeAndFormat(benchmark::State& state, Size size) {
  const Bodies& b = bodies(size);
  const WallClock now = [] { return kNowNs; };
  for (auto _ : state) {
    Decoded d;
    if (!decodeAll(state, size, d)) break;
    std::string out;
    printAgentSection(out, d.info.Data.CounterInfo, d.status, d.system, now);
    benchmark::DoNotOptimize(out);
  }
  const size_t replyBytes = b.counter.size() + b.status.size() + b.info.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(replyBytes));
  state.counters["size_MB"] = static_cast<double>(replyBytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_DecodeCounter, demo, Size::Demo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeStatus, demo, Size::Demo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeSystemInfo, demo, Size::Demo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FormatSection, demo, Size::Demo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeAndFormat, demo, Size::Demo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeCounter, large, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeStatus, large, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatSection, large, Size::Large)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndFormat, large, Size::Large)->Unit(benchmark::kMillisecond);
// Growth, for the linearity verdict: a whole run's CPU time at these sizes is
// too close to the floor for its noise.
BENCHMARK_CAPTURE(BM_DecodeAndFormat, x1, Size::X1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeAndFormat, x10, Size::X10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeAndFormat, x100, Size::X100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
