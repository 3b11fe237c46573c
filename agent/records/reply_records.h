#pragma once
// Records of the gatekeeper's JSON replies. Plain values; every record starts
// all zero and a member keeps its zero value unless the reply sets it. Records
// compare equal member by member.
#include <cstdint>
#include <string>
#include <vector>

namespace tallowbright {

// Tolerant list types: the reply may hold an array or a single value standing
// for a list of one. Each is a type of its own rather than an alias of
// std::vector, so that only the members declared with one read tolerantly; any
// other list member (such as Response.ComponentList) is a plain list.
struct intarray : std::vector<int64_t> {
  using vector::vector;
};
struct stringarray : std::vector<std::string> {
  using vector::vector;
};

struct Counter {
  int64_t Value = 0;
  int64_t Max = 0;
  int64_t Min = 0;
  bool operator==(const Counter&) const = default;
};

struct ActiveJobs {
  Counter Fax;    // "fax"
  Counter Sms;    // "sms"
  Counter Voice;  // "voice"
  Counter Mwi;    // "mwi"
  Counter SMTP;   // "smtp"
  Counter Print;  // "print"
  Counter File;   // "file"
  bool operator==(const ActiveJobs&) const = default;
};

// The members that Starter, Component, SendRec and Store begin with.
struct ComponentHead {
  int64_t ChangeID = 0;  // "ChangeId"
  int64_t Active = 0;
  int64_t ActivateTime = 0;
  int64_t DeactivateTime = 0;
  int64_t Started = 0;
  int64_t StartTime = 0;
  int64_t StopTime = 0;
  std::string Name;
  std::string Version;
  bool operator==(const ComponentHead&) const = default;
};

struct Starter : ComponentHead {
  int64_t StartedComponents = 0;
  int64_t StoppedComponents = 0;
  int64_t UnexpectedStoppedComponents = 0;
  Counter RunnningComponents;
  tallowbright::ActiveJobs ActiveJobs;
  bool operator==(const Starter&) const = default;
};

struct Component : ComponentHead {
  Counter RegisteredComponents;
  int64_t StartedComponents = 0;
  int64_t StoppedComponents = 0;
  int64_t UnexpectedStoppedComponents = 0;
  Counter RunnningComponents;
  Counter ActiveJobs;
  Counter WaitingJobs;
  Counter ErrorStateJobs;
  int64_t ConfirmedJobs = 0;
  int64_t SubmittedJobs = 0;
  int64_t ProcessedJobSteps = 0;
  int64_t CompletedJobsOk = 0;
  int64_t CompletedJobsError = 0;
  int64_t CanceledJobs = 0;
  int64_t RemovedJobs = 0;
  int64_t GetCfgOK = 0;
  int64_t SetCfgOK = 0;
  int64_t DelCfgOk = 0;
  int64_t LockCfgOK = 0;
  int64_t UnlockCfgOK = 0;
  int64_t GetCfgError = 0;
  int64_t SetCfgError = 0;
  int64_t DelCfgError = 0;
  int64_t LockCfgError = 0;
  int64_t UnlockCfgError = 0;
  int64_t Uids = 0;
  int64_t SnfsCalls = 0;
  int64_t Calls = 0;
  int64_t Logins = 0;
  Counter ActiveSessions;
  int64_t ScriptCalls = 0;
  int64_t ChannelsSupported = 0;
  int64_t JobsTotalDuration = 0;
  int64_t JobMaxDuration = 0;
  int64_t JobsTotalPages = 0;
  bool operator==(const Component&) const = default;
};
struct ComponentArray : std::vector<Component> {  // tolerant
  using vector::vector;
};

struct InOutStruct {
  Component In;   // "in"
  Component Out;  // "out"
  bool operator==(const InOutStruct&) const = default;
};

struct SendRec : ComponentHead {
  int64_t ConfirmedJobs = 0;
  int64_t SubmittedJobs = 0;
  int64_t ChannelsSupported = 0;
  Counter ActiveJobs;
  InOutStruct Fax;    // "fax"
  InOutStruct Sms;    // "sms"
  InOutStruct Voice;  // "voice"
  InOutStruct Mwi;    // "mwi"
  InOutStruct SMTP;   // "smtp"
  InOutStruct Print;  // "print"
  InOutStruct File;   // "file"
  bool operator==(const SendRec&) const = default;
};
struct SendRecArray : std::vector<SendRec> {  // tolerant
  using vector::vector;
};

struct Store : ComponentHead {
  int64_t Num = 0;
  bool operator==(const Store&) const = default;
};

struct CounterInfo {
  int64_t SchemaVersion = 0;
  int64_t Magic = 0;
  int64_t ChangeID = 0;  // "ChangeId"
  int64_t KeepAlive = 0;
  int64_t StartTime = 0;
  tallowbright::Starter Starter;
  Component CTRL;
  Component CFG;
  Component UID;
  Component SNFS;
  Component Dist;
  Component Split;
  Component LUA;
  Component CFGPROXY;
  Component MONITOR;
  Component GATEKEEPER;
  Component Requeue;
  ComponentArray Conv;
  ComponentArray InOut;
  SendRecArray SendRec;
  tallowbright::Store Store;
  bool operator==(const CounterInfo&) const = default;
};

struct CounterData {
  tallowbright::CounterInfo CounterInfo;
  bool operator==(const CounterData&) const = default;
};

// The members that Info, ServerStatus and SystemInfo begin with.
struct ReplyHead {
  std::string MsgType;
  int64_t ResultCode = 0;  // "Result"
  std::string ErrText;
  std::string SessionToken;  // "sessionToken"
  bool operator==(const ReplyHead&) const = default;
};

// System counter reply; also the "info" record of the login reply.
struct Info : ReplyHead {
  int64_t FeatRev = 0;
  CounterData Data;  // "data"
  bool operator==(const Info&) const = default;
};

struct LoginResponse {
  bool Success = false;     // "success"
  std::string Message;      // "message"
  tallowbright::Info Info;  // "info"
  bool operator==(const LoginResponse&) const = default;
};

struct NfyComp {
  stringarray CompName;
  int64_t CompStat = 0;
  int64_t Time = 0;
  std::string HostAddr;
  std::string StatText;
  bool operator==(const NfyComp&) const = default;
};
struct NfyCompArray : std::vector<NfyComp> {  // tolerant
  using vector::vector;
};

struct ComponentList {
  std::string CfgCompType;
  std::string DisplayName;
  std::string Executable;
  std::string Host;
  std::string Name;
  std::string Parameters;
  bool Run = false;
  NfyCompArray NfyComp;
  intarray CompStat;
  int64_t ErrNum = 0;
  int64_t ErrTime = 0;
  int64_t StopDelay = 0;
  bool RunAsService = false;
  std::string ServiceName;
  bool operator==(const ComponentList&) const = default;
};

struct Response {
  std::vector<tallowbright::ComponentList> ComponentList;  // a plain list: a JSON array only
  bool operator==(const Response&) const = default;
};

struct ServerStatus : ReplyHead {
  tallowbright::Response Response;
  bool operator==(const ServerStatus&) const = default;
};

struct License {
  std::string Type;
  std::string ExpiryDate;
  int64_t Version = 0;
  std::string ProductID;  // "ProductId"
  std::string Serial;
  std::string LicenseKey;
  bool Failover = false;
  bool MessagingServer = false;
  bool Locked = false;
  std::string HardwareID;  // "HardwareId"
  bool Fax = false;
  int64_t FaxUser = 0;
  bool Voice = false;
  int64_t VoiceUser = 0;
  bool operator==(const License&) const = default;
};

struct Kelto {
  std::string ProgramVersion;
  std::string CurrentVersion;
  int64_t FirstRun = 0;
  std::string VESKAPROGRAM;  // "VESKA_PROGRAM"
  std::string VESKAAPPDATA;  // "VESKA_APPDATA"
  std::string OPENFIREWALL;  // "OPEN_FIREWALL"
  tallowbright::License License;
  bool operator==(const Kelto&) const = default;
};

struct Data {
  int64_t StartTime = 0;
  int64_t UpTime = 0;
  std::string BiosSerial;
  std::string BiosSerialHash;
  int64_t ProcessorArchitecture = 0;
  std::string ProcessorArchitectureName;
  int64_t Processors = 0;
  int64_t MajorVersion = 0;
  int64_t MinorVersion = 0;
  int64_t BuildNumber = 0;
  int64_t ServicePackMajor = 0;
  int64_t ServicePackMinor = 0;
  std::string CSDVersion;
  int64_t ProductType = 0;
  int64_t ProductInfo = 0;
  std::string FQDN;
  std::string Hostname;
  std::string Domain;
  tallowbright::Kelto Kelto;
  bool operator==(const Data&) const = default;
};

struct SystemInfo : ReplyHead {
  tallowbright::Data Data;  // "data"
  bool operator==(const SystemInfo&) const = default;
};

}  // namespace tallowbright
