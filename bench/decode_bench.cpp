// Decoding speed and memory for a large system counter reply.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "agent/records/decode.h"
#include "agent/records/redact.h"

using namespace tallowbright;

namespace {

void counter(std::string& out, const char* key, int v, int max) {
  out += '"';
  out += key;
  out += "\":{\"Value\":" + std::to_string(v) + ",\"Max\":" + std::to_string(max) + ",\"Min\":0}";
}

void component(std::string& out, const std::string& name, int seed) {
  static const char* const kInts[] = {"ConfirmedJobs",
                                      "SubmittedJobs",
                                      "ProcessedJobSteps",
                                      "CompletedJobsOk",
                                      "CompletedJobsError",
                                      "CanceledJobs",
                                      "RemovedJobs",
                                      "GetCfgOK",
                                      "SetCfgOK",
                                      "DelCfgOk",
                                      "LockCfgOK",
                                      "UnlockCfgOK",
                                      "GetCfgError",
                                      "SetCfgError",
                                      "DelCfgError",
                                      "LockCfgError",
                                      "UnlockCfgError",
                                      "Uids",
                                      "SnfsCalls",
                                      "Calls",
                                      "Logins"};
  out += "{\"ChangeId\":" + std::to_string(1000 + seed) +
         ",\"Active\":1,\"ActivateTime\":1718000000,\"DeactivateTime\":0,\"Started\":1,"
         "\"StartTime\":1718000100,\"StopTime\":0,\"Name\":\"" +
         name + "\",\"Version\":\"8.4.2.117\",";
  counter(out, "RegisteredComponents", seed % 5, 8);
  out += ",\"StartedComponents\":3,\"StoppedComponents\":0,\"UnexpectedStoppedComponents\":0,";
  counter(out, "RunnningComponents", seed % 5, 8);
  out += ',';
  counter(out, "ActiveJobs", seed % 4, 12);
  out += ',';
  counter(out, "WaitingJobs", seed % 3, 40);
  out += ',';
  counter(out, "ErrorStateJobs", 0, 2);
  for (const char* k : kInts) {
    out += ",\"";
    out += k;
    out += "\":" + std::to_string((seed * 37 + static_cast<int>(std::strlen(k))) % 100000);
  }
  out += ',';
  counter(out, "ActiveSessions", seed % 2, 5);
  out += ",\"ScriptCalls\":0,\"ChannelsSupported\":127,\"JobsTotalDuration\":" +
         std::to_string(seed * 1234) + ",\"JobMaxDuration\":" + std::to_string(seed * 12) +
         ",\"JobsTotalPages\":" + std::to_string(seed * 9) + "}";
}

void componentList(std::string& out, const char* key, int count, int seed) {
  out += '"';
  out += key;
  out += "\":[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    component(out, std::string(key) + "_" + std::to_string(i), seed + i);
  }
  out += ']';
}

// A counter reply with `conv` + `inout` list components and `sendrec` elements
// of seven in/out channel pairs each.
std::string counterReply(int conv, int inout, int sendrec) {
  std::string out;
  out.reserve(static_cast<size_t>(conv + inout + sendrec * 14 + 16) * 1400);
  out +=
      "{\"MsgType\":\"SystemCounter\",\"Result\":0,\"ErrText\":\"\",\"sessionToken\":\"a1b2c3\","
      "\"FeatRev\":3,\"data\":{\"CounterInfo\":{\"SchemaVersion\":4,\"Magic\":12345,"
      "\"ChangeId\":1,\"KeepAlive\":30,\"StartTime\":1718000000,\"Starter\":{\"Name\":\"Starter\"}"
      ",";
  const char* named[] = {"CTRL", "CFG",      "UID",     "SNFS",       "Dist",   "Split",
                         "LUA",  "CFGPROXY", "MONITOR", "GATEKEEPER", "Requeue"};
  int seed = 0;
  for (const char* n : named) {
    out += '"';
    out += n;
    out += "\":";
    component(out, n, ++seed);
    out += ',';
  }
  componentList(out, "Conv", conv, 100);
  out += ',';
  componentList(out, "InOut", inout, 200);
  out += ",\"SendRec\":[";
  static const char* const kChannels[] = {"fax", "sms", "voice", "mwi", "smtp", "print", "file"};
  for (int i = 0; i < sendrec; ++i) {
    if (i) out += ',';
    out += "{\"Name\":\"SR_" + std::to_string(i) + "\",\"ChannelsSupported\":3,";
    counter(out, "ActiveJobs", i % 3, 9);
    for (const char* ch : kChannels) {
      out += ",\"";
      out += ch;
      out += "\":{\"in\":";
      component(out, "in", i);
      out += ",\"out\":";
      component(out, "out", i + 1);
      out += '}';
    }
    out += '}';
  }
  out += "],\"Store\":{\"Name\":\"Store\",\"Num\":1}}}}";
  return out;
}

// About 20 MB: 5000 Conv and InOut components and 1000 SendRec elements, so
// some 19000 components of about 1 kB each.
const std::string& body20MB() {
  static const std::string body = counterReply(2500, 2500, 1000);
  return body;
}

void BM_DecodeCounterReply(benchmark::State& state) {
  const std::string& body = body20MB();
  for (auto _ : state) {
    Info info;
    Error e = decode<Info>(body, info);
    if (e) state.SkipWithError(e->c_str());
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
  state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_DecodeCounterReply)->Unit(benchmark::kMillisecond);

void BM_RedactReplyBody(benchmark::State& state) {
  const std::string& body = body20MB();
  for (auto _ : state) benchmark::DoNotOptimize(redactReplyBody(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_RedactReplyBody)->Unit(benchmark::kMillisecond);

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t len = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, len, field) == 0) return std::stol(line.substr(len + 1));
  }
  return -1;
}

// One decode with the peak resident size reset just before it, so that the
// peak is what holding the body plus decoding it costs.
int measurePeakRss() {
  const std::string& body = body20MB();
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // resets VmHWM to the current resident size
  }
  long before = statusKb("VmRSS:");
  Info info;
  Error e = decode<Info>(body, info);
  long peak = statusKb("VmHWM:");
  double bodyKb = static_cast<double>(body.size()) / 1024.0;
  std::printf("body %.1f MB, %zu Conv, %zu InOut, %zu SendRec, error: %s\n", body.size() / 1e6,
              info.Data.CounterInfo.Conv.size(), info.Data.CounterInfo.InOut.size(),
              info.Data.CounterInfo.SendRec.size(), errorText(e).c_str());
  std::printf(
      "resident before decode %ld kB (%.2fx body), peak during decode %ld kB (%.2fx body)\n",
      before, before / bodyKb, peak, peak / bodyKb);
  std::printf("added by decoding %ld kB (%.2fx body)\n", peak - before, (peak - before) / bodyKb);
  return e ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--rss") == 0) return measurePeakRss();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
