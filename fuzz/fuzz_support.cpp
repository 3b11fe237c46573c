#include "fuzz/fuzz_support.h"

#include "agent/platform/json_reader.h"
#include "agent/section.h"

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

namespace {

void field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += '=';
  out += std::to_string(value.size());  // length first: texts may hold anything
  out += ':';
  out += value;
  out += '\n';
}

void field(std::string& out, std::string_view name, int64_t value) {
  out += name;
  out += '=';
  out += std::to_string(value);
  out += '\n';
}

void component(std::string& out, const Component& c) {
  field(out, "Name", c.Name);
  field(out, "Version", c.Version);
  for (const Counter* k : {&c.RegisteredComponents, &c.RunnningComponents, &c.ActiveJobs,
                           &c.WaitingJobs, &c.ErrorStateJobs, &c.ActiveSessions}) {
    field(out, "Value", k->Value);
    field(out, "Max", k->Max);
    field(out, "Min", k->Min);
  }
  field(out, "ConfirmedJobs", c.ConfirmedJobs);
  field(out, "JobsTotalPages", c.JobsTotalPages);
}

}  // namespace

std::string recordText(const Info& r) {
  std::string out;
  field(out, "MsgType", r.MsgType);
  field(out, "Result", r.Result);
  field(out, "ErrText", r.ErrText);
  field(out, "SessionToken", r.SessionToken);
  field(out, "FeatRev", r.FeatRev);
  const CounterInfo& ci = r.Data.CounterInfo;
  field(out, "SchemaVersion", ci.SchemaVersion);
  field(out, "Magic", ci.Magic);
  field(out, "Starter", ci.Starter.Name);
  for (const Component* c : {&ci.CTRL, &ci.CFG, &ci.UID, &ci.SNFS, &ci.Dist, &ci.Split, &ci.LUA,
                             &ci.CFGPROXY, &ci.MONITOR, &ci.GATEKEEPER, &ci.Requeue})
    component(out, *c);
  for (const auto* list : {&ci.Conv, &ci.InOut}) {
    field(out, "list", static_cast<int64_t>(list->size()));
    for (const Component& c : *list) component(out, c);
  }
  field(out, "SendRec", static_cast<int64_t>(ci.SendRec.size()));
  for (const SendRec& s : ci.SendRec) {
    field(out, "Name", s.Name);
    for (const InOutStruct* p : {&s.Fax, &s.Sms, &s.Voice, &s.Mwi, &s.SMTP, &s.Print, &s.File}) {
      component(out, p->In);
      component(out, p->Out);
    }
  }
  field(out, "Store", ci.Store.Name);
  field(out, "Num", ci.Store.Num);
  printAgentSection(out, ci, ServerStatus{}, SystemInfo{}, fuzzClock);
  return out;
}

std::string recordText(const LoginResponse& r) {
  std::string out;
  field(out, "Success", r.Success);
  field(out, "Message", r.Message);
  out += recordText(r.Info);
  return out;
}

std::string recordText(const ServerStatus& r) {
  std::string out;
  field(out, "MsgType", r.MsgType);
  field(out, "Result", r.Result);
  field(out, "ErrText", r.ErrText);
  field(out, "SessionToken", r.SessionToken);
  field(out, "components", static_cast<int64_t>(r.Response.ComponentList.size()));
  for (const ComponentList& c : r.Response.ComponentList) {
    for (const std::string* s : {&c.CfgCompType, &c.DisplayName, &c.Executable, &c.Host, &c.Name,
                                 &c.Parameters, &c.ServiceName})
      field(out, "text", *s);
    field(out, "Run", c.Run);
    field(out, "RunAsService", c.RunAsService);
    for (int64_t v : {c.ErrNum, c.ErrTime, c.StopDelay}) field(out, "int", v);
    field(out, "CompStat", static_cast<int64_t>(c.CompStat.size()));
    for (int64_t v : c.CompStat) field(out, "code", v);
    field(out, "NfyComp", static_cast<int64_t>(c.NfyComp.size()));
    for (const NfyComp& n : c.NfyComp) {
      field(out, "CompName", static_cast<int64_t>(n.CompName.size()));
      for (const std::string& s : n.CompName) field(out, "name", s);
      field(out, "CompStat", n.CompStat);
      field(out, "Time", n.Time);
      field(out, "HostAddr", n.HostAddr);
      field(out, "StatText", n.StatText);
    }
  }
  return out;
}

std::string recordText(const SystemInfo& r) {
  std::string out;
  field(out, "MsgType", r.MsgType);
  field(out, "Result", r.Result);
  field(out, "ErrText", r.ErrText);
  field(out, "SessionToken", r.SessionToken);
  const Data& d = r.Data;
  for (int64_t v : {d.StartTime, d.UpTime, d.ProcessorArchitecture, d.Processors, d.MajorVersion,
                    d.MinorVersion, d.BuildNumber, d.ServicePackMajor, d.ServicePackMinor,
                    d.ProductType, d.ProductInfo, d.Kelto.FirstRun})
    field(out, "int", v);
  for (const std::string* s :
       {&d.BiosSerial, &d.BiosSerialHash, &d.ProcessorArchitectureName, &d.CSDVersion, &d.FQDN,
        &d.Hostname, &d.Domain, &d.Kelto.ProgramVersion, &d.Kelto.CurrentVersion,
        &d.Kelto.VESKAPROGRAM, &d.Kelto.VESKAAPPDATA, &d.Kelto.OPENFIREWALL})
    field(out, "text", *s);
  const License& l = d.Kelto.License;
  for (const std::string* s :
       {&l.Type, &l.ExpiryDate, &l.ProductID, &l.Serial, &l.LicenseKey, &l.HardwareID})
    field(out, "licence", *s);
  for (bool b : {l.Failover, l.MessagingServer, l.Locked, l.Fax, l.Voice}) field(out, "flag", b);
  for (int64_t v : {l.Version, l.FaxUser, l.VoiceUser}) field(out, "count", v);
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
