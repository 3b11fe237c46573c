#include "tests/gatekeeper/scenarios.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace gk {
namespace {

// A JSON object built member by member. Values are written as given: texts
// here hold nothing that needs escaping.
class Obj {
 public:
  Obj& num(const char* key, int64_t v) { return raw(key, std::to_string(v)); }
  Obj& str(const char* key, const std::string& v) { return raw(key, "\"" + v + "\""); }
  Obj& boolean(const char* key, bool v) { return raw(key, v ? "true" : "false"); }
  Obj& raw(const char* key, const std::string& json) {
    text_ += text_.empty() ? "{" : ",";
    text_ += "\"";
    text_ += key;
    text_ += "\":";
    text_ += json;
    return *this;
  }
  std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

std::string counter(int64_t value, int64_t max, int64_t min) {
  return Obj().num("Value", value).num("Max", max).num("Min", min).done();
}

// The nine members that open every component-like record.
Obj head(const std::string& name, int64_t changeId) {
  Obj o;
  o.num("ChangeId", changeId)
      .num("Active", 1)
      .num("ActivateTime", 1767225600)
      .num("DeactivateTime", 0)
      .num("Started", 1)
      .num("StartTime", 1767225610)
      .num("StopTime", 0)
      .str("Name", name)
      .str("Version", "8.2.1041");
  return o;
}

// The gauges of one component, value/max/min each.
struct Gauges {
  int64_t registered[3] = {0, 0, 0};
  int64_t running[3] = {0, 0, 0};
  int64_t active[3] = {0, 0, 0};
  int64_t waiting[3] = {0, 0, 0};
  int64_t errors[3] = {0, 0, 0};
  int64_t sessions[3] = {0, 0, 0};
};

std::string counter(const int64_t (&c)[3]) {
  return counter(c[0], c[1], c[2]);
}

// A full Component record (44 members).
std::string component(const std::string& name, const Gauges& g, int64_t seed = 1) {
  Obj o = head(name, 100 + seed);
  o.raw("RegisteredComponents", counter(g.registered))
      .num("StartedComponents", g.running[0])
      .num("StoppedComponents", 0)
      .num("UnexpectedStoppedComponents", 0)
      .raw("RunnningComponents", counter(g.running))
      .raw("ActiveJobs", counter(g.active))
      .raw("WaitingJobs", counter(g.waiting))
      .raw("ErrorStateJobs", counter(g.errors))
      .num("ConfirmedJobs", 1200 * seed)
      .num("SubmittedJobs", 1250 * seed)
      .num("ProcessedJobSteps", 5100 * seed)
      .num("CompletedJobsOk", 1190 * seed)
      .num("CompletedJobsError", 7 * seed)
      .num("CanceledJobs", 3)
      .num("RemovedJobs", 2)
      .num("GetCfgOK", 310)
      .num("SetCfgOK", 12)
      .num("DelCfgOk", 1)
      .num("LockCfgOK", 4)
      .num("UnlockCfgOK", 4)
      .num("GetCfgError", 0)
      .num("SetCfgError", 0)
      .num("DelCfgError", 0)
      .num("LockCfgError", 0)
      .num("UnlockCfgError", 0)
      .num("Uids", 0)
      .num("SnfsCalls", 0)
      .num("Calls", 42 * seed)
      .num("Logins", 9)
      .raw("ActiveSessions", counter(g.sessions))
      .num("ScriptCalls", 0)
      .num("ChannelsSupported", 127)
      .num("JobsTotalDuration", 86400 * seed)
      .num("JobMaxDuration", 310)
      .num("JobsTotalPages", 4800 * seed);
  return o.done();
}

Gauges activeOnly(int64_t value, int64_t max, int64_t min = 0) {
  Gauges g;
  g.active[0] = value;
  g.active[1] = max;
  g.active[2] = min;
  return g;
}

std::string inOut(const std::string& name, const Gauges& in, const Gauges& out, int64_t seed) {
  return Obj()
      .raw("in", component(name + "_IN", in, seed))
      .raw("out", component(name + "_OUT", out, seed + 1))
      .done();
}

struct SendRecValues {
  std::string name;
  int64_t active[3];
  int64_t faxIn[3];
  int64_t faxOut[3];
};

std::string sendRec(const SendRecValues& v, int64_t seed) {
  Obj o = head(v.name, 300 + seed);
  o.num("ConfirmedJobs", 880 * seed)
      .num("SubmittedJobs", 901 * seed)
      .num("ChannelsSupported", 1)
      .raw("ActiveJobs", counter(v.active))
      .raw("fax", inOut(v.name + "_FAX", activeOnly(v.faxIn[0], v.faxIn[1], v.faxIn[2]),
                        activeOnly(v.faxOut[0], v.faxOut[1], v.faxOut[2]), seed));
  // The other channels carry numbers too; only the fax pair is reported.
  const char* others[] = {"sms", "voice", "mwi", "smtp", "print", "file"};
  for (const char* ch : others)
    o.raw(ch, inOut(v.name + "_" + ch, activeOnly(9, 99, 9), activeOnly(8, 88, 8), seed));
  return o.done();
}

std::string starter(const std::string& name, const int64_t (&running)[3],
                    const int64_t (&channels)[7][3]) {
  const char* keys[] = {"fax", "sms", "voice", "mwi", "smtp", "print", "file"};
  Obj jobs;
  for (int i = 0; i < 7; ++i) jobs.raw(keys[i], counter(channels[i]));
  return head(name, 1)
      .num("StartedComponents", running[1])
      .num("StoppedComponents", running[1] - running[0])
      .num("UnexpectedStoppedComponents", 0)
      .raw("RunnningComponents", counter(running))
      .raw("ActiveJobs", jobs.done())
      .done();
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += items[i];
  }
  return out + "]";
}

std::string counterReply(const std::string& starterJson, const std::string& named,
                         const std::string& conv, const std::string& inout,
                         const std::string& sendrec) {
  Obj info;
  info.num("SchemaVersion", 2)
      .num("Magic", 1296126539)
      .num("ChangeId", 48211)
      .num("KeepAlive", 30)
      .num("StartTime", 1767225600)
      .raw("Starter", starterJson);
  std::string body = info.done();
  body.pop_back();  // reopen to append the named components and the lists
  body += "," + named;
  body += ",\"Conv\":" + conv + ",\"InOut\":" + inout + ",\"SendRec\":" + sendrec;
  body += ",\"Store\":" + head("STORE", 7).num("Num", 3).done() + "}";
  return Obj()
      .str("MsgType", "SystemCounter")
      .num("Result", 1)
      .str("ErrText", "")
      .str("sessionToken", kDemoToken)
      .num("FeatRev", 3)
      .raw("data", Obj().raw("CounterInfo", body).done())
      .done();
}

// Named components of the counter snapshot; CTRL, Split, CFGPROXY and Requeue
// carry the numbers that are reported.
std::string namedComponents() {
  Gauges ctrl;
  ctrl.registered[0] = 14, ctrl.registered[1] = 14;
  ctrl.waiting[0] = 5, ctrl.waiting[1] = 20;
  ctrl.errors[0] = 1, ctrl.errors[1] = 2;
  ctrl.active[0] = 77, ctrl.active[1] = 88;  // not reported for CTRL
  Gauges split;
  split.active[0] = 2, split.active[1] = 9;
  split.waiting[0] = 4, split.waiting[1] = 15;
  Gauges proxy;
  proxy.sessions[0] = 3, proxy.sessions[1] = 5, proxy.sessions[2] = 1;
  Gauges requeue;
  requeue.waiting[0] = 6, requeue.waiting[1] = 30;
  Gauges quiet;
  quiet.running[0] = 1, quiet.running[1] = 1;
  std::string out;
  auto add = [&](const char* key, const std::string& json) {
    if (!out.empty()) out += ",";
    out += '"';
    out += key;
    out += "\":";
    out += json;
  };
  add("CTRL", component("CTRL", ctrl, 2));
  add("CFG", component("CFG", quiet, 3));
  add("UID", component("UID", quiet, 4));
  add("SNFS", component("SNFS", quiet, 5));
  add("Dist", component("DIST", quiet, 6));
  add("Split", component("SPLIT", split, 7));
  add("LUA", component("LUA", quiet, 8));
  add("CFGPROXY", component("CFGPROXY", proxy, 9));
  add("MONITOR", component("MONITOR", quiet, 10));
  add("GATEKEEPER", component("GATEKEEPER", quiet, 11));
  add("Requeue", component("REQUEUE", requeue, 12));
  return out;
}

// One ComponentList element; compStat and nfyComp are raw JSON (empty: absent).
std::string statusComponent(const std::string& name, bool run, const std::string& compStat,
                            const std::string& nfyComp) {
  Obj o;
  o.str("CfgCompType", "Kelto" + name)
      .str("DisplayName", name + " service")
      .str("Executable", "kelto_" + name + ".exe")
      .str("Host", "msgsrv01")
      .str("Name", name)
      .str("Parameters", "-svc")
      .boolean("Run", run);
  if (!nfyComp.empty()) o.raw("NfyComp", nfyComp);
  if (!compStat.empty()) o.raw("CompStat", compStat);
  return o.num("ErrNum", 0)
      .num("ErrTime", 0)
      .num("StopDelay", 30)
      .boolean("RunAsService", true)
      .str("ServiceName", "Kelto" + name)
      .done();
}

std::string nfy(const std::string& compName, int64_t compStat, const std::string& statText) {
  return Obj()
      .raw("CompName", compName)
      .num("CompStat", compStat)
      .num("Time", 1767229200)
      .str("HostAddr", "10.0.0.7")
      .str("StatText", statText)
      .done();
}

std::string statusReply(const std::vector<std::string>& components) {
  return Obj()
      .str("MsgType", "ServerStatus")
      .num("Result", 1)
      .str("ErrText", "")
      .str("sessionToken", kDemoToken)
      .raw("Response", Obj().raw("ComponentList", list(components)).done())
      .done();
}

}  // namespace

std::string utcDatePlusDays(int64_t days) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days * 86400);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string demoSystemCounterBody() {
  const int64_t running[3] = {11, 12, 0};
  const int64_t channels[7][3] = {{3, 8, 0}, {1, 4, 0}, {0, 2, 0}, {0, 1, 0},
                                  {2, 6, 0}, {0, 0, 0}, {1, 3, 0}};
  std::string conv =
      list({component("CONV01", activeOnly(1, 4), 20), component("CONV02", activeOnly(0, 3), 21),
            component("PDFCONV", activeOnly(2, 2), 22)});
  std::string inout = list({component("INOUT_SMTP", activeOnly(1, 5), 23),
                            component("INOUT_FILE", activeOnly(0, 1), 24)});
  std::string sendrec = list({sendRec({"FAXSRV01", {3, 7, 0}, {1, 4, 0}, {2, 5, 0}}, 1),
                              sendRec({"FAXSRV02", {0, 2, 0}, {0, 1, 0}, {0, 1, 0}}, 2)});
  return counterReply(starter("STARTER", running, channels), namedComponents(), conv, inout,
                      sendrec);
}

std::string demoServerStatusBody() {
  return statusReply({
      statusComponent("CTRL", true, "2", ""),
      statusComponent("SPLIT", true, "[3]", ""),
      statusComponent("FAXSRV01", true, "[8]", ""),
      statusComponent("PDFCONV", false, "[9]", ""),
      statusComponent("INOUT_SMTP", true, "[5]", ""),
      statusComponent("CONV02", true, "[0]", nfy("\"CONV02\"", 0, "Ghostscript not found")),
      statusComponent("FAXSRV02", true, "[]",
                      list({nfy(R"(["FAXSRV02","Line1"])", 2, "idle"),
                            nfy(R"(["FAXSRV02","Line2"])", 6, "drain requested"),
                            nfy(R"(["FAXSRV02","Line3"])", 1, "no dial tone")})),
      statusComponent("REQUEUE", true, "[1]", ""),
      statusComponent("CONV01", true, "[2]", ""),
  });
}

std::string demoSystemInfoBody(const std::string& expiryDate) {
  std::string license = Obj()
                            .str("Type", "Subscription")
                            .str("ExpiryDate", expiryDate)
                            .num("Version", 8)
                            .str("ProductId", "KELTO-UMS")
                            .str("Serial", "KS-2093-5521")
                            .str("LicenseKey", "DEMO-4F2A-9C1B-77E0-5D31")
                            .boolean("Failover", false)
                            .boolean("MessagingServer", true)
                            .boolean("Locked", false)
                            .str("HardwareId", "HW-9F3C21")
                            .boolean("Fax", true)
                            .num("FaxUser", 250)
                            .boolean("Voice", true)
                            .num("VoiceUser", 100)
                            .done();
  std::string kelto = Obj()
                          .str("ProgramVersion", "8.2.1041")
                          .str("CurrentVersion", "8.2")
                          .num("FirstRun", 1735689600)
                          .str("VESKA_PROGRAM", "C:/Program Files/Kelto")
                          .str("VESKA_APPDATA", "C:/ProgramData/Kelto")
                          .str("OPEN_FIREWALL", "1")
                          .raw("License", license)
                          .done();
  std::string data = Obj()
                         .num("StartTime", 1767225600)
                         .num("UpTime", 864000)
                         .str("BiosSerial", "VMW-5623-1182")
                         .str("BiosSerialHash", "7c1e9a03")
                         .num("ProcessorArchitecture", 9)
                         .str("ProcessorArchitectureName", "x64")
                         .num("Processors", 8)
                         .num("MajorVersion", 10)
                         .num("MinorVersion", 0)
                         .num("BuildNumber", 20348)
                         .num("ServicePackMajor", 0)
                         .num("ServicePackMinor", 0)
                         .str("CSDVersion", "")
                         .num("ProductType", 3)
                         .num("ProductInfo", 7)
                         .str("FQDN", "msgsrv01.example.internal")
                         .str("Hostname", "msgsrv01")
                         .str("Domain", "example.internal")
                         .raw("Kelto", kelto)
                         .done();
  return Obj()
      .str("MsgType", "SystemInfo")
      .num("Result", 1)
      .str("ErrText", "")
      .str("sessionToken", kDemoToken)
      .raw("data", data)
      .done();
}

Scenario demoScenario(const std::string& expiryDate) {
  Scenario s;
  s.login = jsonReply(loginBody(kDemoToken));
  s.systemCounter = jsonReply(demoSystemCounterBody());
  s.serverStatus = jsonReply(demoServerStatusBody());
  s.systemInfo =
      jsonReply(demoSystemInfoBody(expiryDate.empty() ? utcDatePlusDays(45) : expiryDate));
  s.logout = jsonReply(R"({"success":true,"message":"logged out"})");
  s.chainEnd = jsonReply(R"({"success":false,"message":"end of redirect chain"})", 404);
  return s;
}

std::string largeSystemCounterBody(const LargeSize& size) {
  const int64_t running[3] = {size.components - 3, size.components, 0};
  const int64_t channels[7][3] = {{30, 80, 0}, {10, 40, 0}, {5, 20, 0}, {1, 10, 0},
                                  {20, 60, 0}, {2, 5, 0},   {10, 30, 0}};
  char name[32];
  std::vector<std::string> conv, inout, sendrec;
  for (int i = 0; i < size.convElements; ++i) {
    std::snprintf(name, sizeof name, "CONV%05d", i);
    conv.push_back(component(name, activeOnly(i % 5, 4 + i % 7), i));
    std::snprintf(name, sizeof name, "INOUT%05d", i);
    inout.push_back(component(name, activeOnly(i % 3, 3 + i % 5), i));
  }
  for (int i = 0; i < size.sendRecElements; ++i) {
    std::snprintf(name, sizeof name, "SENDREC%04d", i);
    int64_t a = i % 4;
    sendrec.push_back(sendRec({name, {a, a + 6, 0}, {a / 2, a + 3, 0}, {a - a / 2, a + 4, 0}}, i));
  }
  return counterReply(starter("STARTER", running, channels), namedComponents(), list(conv),
                      list(inout), list(sendrec));
}

std::string largeServerStatusBody(const LargeSize& size) {
  std::vector<std::string> items;
  char name[32];
  for (int i = 0; i < size.components; ++i) {
    std::snprintf(name, sizeof name, "COMP%05d", i);
    switch (i % 4) {
      case 0:
        items.push_back(statusComponent(name, true, std::to_string(i % 11), ""));
        break;
      case 1:
        items.push_back(
            statusComponent(name, true, std::string("[").append(std::to_string(i % 11)) + "]", ""));
        break;
      case 2:
        items.push_back(statusComponent(
            name, i % 3 == 0, "[]",
            list({nfy("[\"" + std::string(name) + "\",\"A\"]", 3, "busy"),
                  nfy("[\"" + std::string(name) + "\",\"B\"]", i % 11, "state text")})));
        break;
      default:
        items.push_back(statusComponent(name, true, "", nfy("\"x\"", i % 11, "single")));
    }
  }
  return statusReply(items);
}

Scenario largeScenario(const LargeSize& size) {
  Scenario s = demoScenario();
  s.systemCounter = jsonReply(largeSystemCounterBody(size));
  s.serverStatus = jsonReply(largeServerStatusBody(size));
  return s;
}

}  // namespace gk
