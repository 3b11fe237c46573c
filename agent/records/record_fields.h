/*
 * Specializes RecordTable for each reply record as a constexpr array of Member entries. Each entry
 * pairs a JSON key with a captureless lambda, captureless because Member::read is a plain function
 * pointer. The lambda hands the token to the readValue overload for that member's type, with a
 * Where made of the record's kName and the key. Declared order is also the order findMember tries
 * first through its hint, since members usually arrive that way. The shared groups
 * CHANNEL_MEMBERS, REPLY_HEAD_MEMBERS and COMPONENT_HEAD_MEMBERS are spliced into several tables
 * and undefined at the end. Each lambda picks its readValue overload where it is written, so a
 * record's table has to come before the tables of records that hold it.
 */
#pragma once
// The members of every reply record with their JSON keys, one table per record,
// in declared order, and the names of the tolerant list types. Reading walks
// these tables; nothing else lists records or members. A new reply record needs
// its type in reply_records.h and its table here, nothing more. RECORD_TABLE
// and RECORD_MEMBER stay defined for records kept elsewhere with their table
// (the gatekeeper's configuration, settings/gatekeeper_config.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records/record_reader.h"
#include "agent/records/reply_records.h"
#include "agent/records/tolerant.h"

namespace tallowbright {

// clang-format off
// One entry: the member, its JSON key and its reader.
// Used inside a RecordTable, which names the record `Self` and `kName`.
#define RECORD_MEMBER(member, jsonKey)                               \
  Member<Self> {                                                     \
    jsonKey,                                                         \
        [](RecordReader& d, JsonToken t, Self& r) {                  \
          readValue(d, t, r.member, Where{kName, jsonKey});          \
        }                                                            \
  }

// RECORD_TABLE(Counter, ...) gives kName "Counter", the type name as written, and a members array
// whose element type and count std::array deduces from the entries: three here. Self is the type
// RECORD_MEMBER's lambda takes, so entries only work inside this macro. Where carries the JSON key
// rather than the member name, so kind errors about the ResultCode member of Info name it
// Info.Result.
#define RECORD_TABLE(R, ...)                                         \
  template <>                                                        \
  struct RecordTable<R> {                                            \
    using Self = R;                                                  \
    static constexpr std::string_view kName = #R;                    \
    static constexpr std::array members{__VA_ARGS__};                \
  };

// The tolerant list types, named in kind errors as declared. They come before
// the records, whose members are matched to their readers by them.
#define LIST_TABLE(L)                                                \
  template <>                                                        \
  struct ListTable<L> {                                              \
    static constexpr std::string_view kName = #L;                    \
  };

// Each line makes kName from the type name through #L, so the name stays as spelled, lower-case
// intarray included. A new tolerant list type gets its line here, above the first record table
// with a member of that type.
LIST_TABLE(intarray)
LIST_TABLE(stringarray)
LIST_TABLE(ComponentArray)
LIST_TABLE(SendRecArray)
LIST_TABLE(NfyCompArray)

RECORD_TABLE(Counter,
             RECORD_MEMBER(Value, "Value"),
             RECORD_MEMBER(Max, "Max"),
             RECORD_MEMBER(Min, "Min"))

// ActiveJobs and SendRec hold one member per channel, under the same keys.
#define CHANNEL_MEMBERS                                                               \
  RECORD_MEMBER(Fax, "fax"), RECORD_MEMBER(Sms, "sms"), RECORD_MEMBER(Voice, "voice"), \
      RECORD_MEMBER(Mwi, "mwi"), RECORD_MEMBER(SMTP, "smtp"),                          \
      RECORD_MEMBER(Print, "print"), RECORD_MEMBER(File, "file")

RECORD_TABLE(ActiveJobs,
             CHANNEL_MEMBERS)

// Info, ServerStatus and SystemInfo begin with the members of ReplyHead.
#define REPLY_HEAD_MEMBERS                                                            \
  RECORD_MEMBER(MsgType, "MsgType"), RECORD_MEMBER(ResultCode, "Result"),             \
      RECORD_MEMBER(ErrText, "ErrText"), RECORD_MEMBER(SessionToken, "sessionToken")

// Starter, Component, SendRec and Store begin with the members of ComponentHead.
#define COMPONENT_HEAD_MEMBERS                                                        \
  RECORD_MEMBER(ChangeID, "ChangeId"), RECORD_MEMBER(Active, "Active"),               \
      RECORD_MEMBER(ActivateTime, "ActivateTime"),                                    \
      RECORD_MEMBER(DeactivateTime, "DeactivateTime"), RECORD_MEMBER(Started, "Started"), \
      RECORD_MEMBER(StartTime, "StartTime"), RECORD_MEMBER(StopTime, "StopTime"),     \
      RECORD_MEMBER(Name, "Name"), RECORD_MEMBER(Version, "Version")

RECORD_TABLE(Starter,
             COMPONENT_HEAD_MEMBERS,
             RECORD_MEMBER(StartedComponents, "StartedComponents"),
             RECORD_MEMBER(StoppedComponents, "StoppedComponents"),
             RECORD_MEMBER(UnexpectedStoppedComponents, "UnexpectedStoppedComponents"),
             RECORD_MEMBER(RunnningComponents, "RunnningComponents"),
             RECORD_MEMBER(ActiveJobs, "ActiveJobs"))

RECORD_TABLE(Component,
             COMPONENT_HEAD_MEMBERS,
             RECORD_MEMBER(RegisteredComponents, "RegisteredComponents"),
             RECORD_MEMBER(StartedComponents, "StartedComponents"),
             RECORD_MEMBER(StoppedComponents, "StoppedComponents"),
             RECORD_MEMBER(UnexpectedStoppedComponents, "UnexpectedStoppedComponents"),
             RECORD_MEMBER(RunnningComponents, "RunnningComponents"),
             RECORD_MEMBER(ActiveJobs, "ActiveJobs"),
             RECORD_MEMBER(WaitingJobs, "WaitingJobs"),
             RECORD_MEMBER(ErrorStateJobs, "ErrorStateJobs"),
             RECORD_MEMBER(ConfirmedJobs, "ConfirmedJobs"),
             RECORD_MEMBER(SubmittedJobs, "SubmittedJobs"),
             RECORD_MEMBER(ProcessedJobSteps, "ProcessedJobSteps"),
             RECORD_MEMBER(CompletedJobsOk, "CompletedJobsOk"),
             RECORD_MEMBER(CompletedJobsError, "CompletedJobsError"),
             RECORD_MEMBER(CanceledJobs, "CanceledJobs"),
             RECORD_MEMBER(RemovedJobs, "RemovedJobs"),
             RECORD_MEMBER(GetCfgOK, "GetCfgOK"),
             RECORD_MEMBER(SetCfgOK, "SetCfgOK"),
             RECORD_MEMBER(DelCfgOk, "DelCfgOk"),
             RECORD_MEMBER(LockCfgOK, "LockCfgOK"),
             RECORD_MEMBER(UnlockCfgOK, "UnlockCfgOK"),
             RECORD_MEMBER(GetCfgError, "GetCfgError"),
             RECORD_MEMBER(SetCfgError, "SetCfgError"),
             RECORD_MEMBER(DelCfgError, "DelCfgError"),
             RECORD_MEMBER(LockCfgError, "LockCfgError"),
             RECORD_MEMBER(UnlockCfgError, "UnlockCfgError"),
             RECORD_MEMBER(Uids, "Uids"),
             RECORD_MEMBER(SnfsCalls, "SnfsCalls"),
             RECORD_MEMBER(Calls, "Calls"),
             RECORD_MEMBER(Logins, "Logins"),
             RECORD_MEMBER(ActiveSessions, "ActiveSessions"),
             RECORD_MEMBER(ScriptCalls, "ScriptCalls"),
             RECORD_MEMBER(ChannelsSupported, "ChannelsSupported"),
             RECORD_MEMBER(JobsTotalDuration, "JobsTotalDuration"),
             RECORD_MEMBER(JobMaxDuration, "JobMaxDuration"),
             RECORD_MEMBER(JobsTotalPages, "JobsTotalPages"))

RECORD_TABLE(InOutStruct,
             RECORD_MEMBER(In, "in"),
             RECORD_MEMBER(Out, "out"))

RECORD_TABLE(SendRec,
             COMPONENT_HEAD_MEMBERS,
             RECORD_MEMBER(ConfirmedJobs, "ConfirmedJobs"),
             RECORD_MEMBER(SubmittedJobs, "SubmittedJobs"),
             RECORD_MEMBER(ChannelsSupported, "ChannelsSupported"),
             RECORD_MEMBER(ActiveJobs, "ActiveJobs"),
             CHANNEL_MEMBERS)

RECORD_TABLE(Store,
             COMPONENT_HEAD_MEMBERS,
             RECORD_MEMBER(Num, "Num"))

RECORD_TABLE(CounterInfo,
             RECORD_MEMBER(SchemaVersion, "SchemaVersion"),
             RECORD_MEMBER(Magic, "Magic"),
             RECORD_MEMBER(ChangeID, "ChangeId"),
             RECORD_MEMBER(KeepAlive, "KeepAlive"),
             RECORD_MEMBER(StartTime, "StartTime"),
             RECORD_MEMBER(Starter, "Starter"),
             RECORD_MEMBER(CTRL, "CTRL"),
             RECORD_MEMBER(CFG, "CFG"),
             RECORD_MEMBER(UID, "UID"),
             RECORD_MEMBER(SNFS, "SNFS"),
             RECORD_MEMBER(Dist, "Dist"),
             RECORD_MEMBER(Split, "Split"),
             RECORD_MEMBER(LUA, "LUA"),
             RECORD_MEMBER(CFGPROXY, "CFGPROXY"),
             RECORD_MEMBER(MONITOR, "MONITOR"),
             RECORD_MEMBER(GATEKEEPER, "GATEKEEPER"),
             RECORD_MEMBER(Requeue, "Requeue"),
             RECORD_MEMBER(Conv, "Conv"),
             RECORD_MEMBER(InOut, "InOut"),
             RECORD_MEMBER(SendRec, "SendRec"),
             RECORD_MEMBER(Store, "Store"))

RECORD_TABLE(CounterData,
             RECORD_MEMBER(CounterInfo, "CounterInfo"))

RECORD_TABLE(Info,
             REPLY_HEAD_MEMBERS,
             RECORD_MEMBER(FeatRev, "FeatRev"),
             RECORD_MEMBER(Data, "data"))

RECORD_TABLE(LoginResponse,
             RECORD_MEMBER(Success, "success"),
             RECORD_MEMBER(Message, "message"),
             RECORD_MEMBER(Info, "info"))

RECORD_TABLE(NfyComp,
             RECORD_MEMBER(CompName, "CompName"),
             RECORD_MEMBER(CompStat, "CompStat"),
             RECORD_MEMBER(Time, "Time"),
             RECORD_MEMBER(HostAddr, "HostAddr"),
             RECORD_MEMBER(StatText, "StatText"))

RECORD_TABLE(ComponentList,
             RECORD_MEMBER(CfgCompType, "CfgCompType"),
             RECORD_MEMBER(DisplayName, "DisplayName"),
             RECORD_MEMBER(Executable, "Executable"),
             RECORD_MEMBER(Host, "Host"),
             RECORD_MEMBER(Name, "Name"),
             RECORD_MEMBER(Parameters, "Parameters"),
             RECORD_MEMBER(Run, "Run"),
             RECORD_MEMBER(NfyComp, "NfyComp"),
             RECORD_MEMBER(CompStat, "CompStat"),
             RECORD_MEMBER(ErrNum, "ErrNum"),
             RECORD_MEMBER(ErrTime, "ErrTime"),
             RECORD_MEMBER(StopDelay, "StopDelay"),
             RECORD_MEMBER(RunAsService, "RunAsService"),
             RECORD_MEMBER(ServiceName, "ServiceName"))

RECORD_TABLE(Response,
             RECORD_MEMBER(ComponentList, "ComponentList"))

RECORD_TABLE(ServerStatus,
             REPLY_HEAD_MEMBERS,
             RECORD_MEMBER(Response, "Response"))

RECORD_TABLE(License,
             RECORD_MEMBER(Type, "Type"),
             RECORD_MEMBER(ExpiryDate, "ExpiryDate"),
             RECORD_MEMBER(Version, "Version"),
             RECORD_MEMBER(ProductID, "ProductId"),
             RECORD_MEMBER(Serial, "Serial"),
             RECORD_MEMBER(LicenseKey, "LicenseKey"),
             RECORD_MEMBER(Failover, "Failover"),
             RECORD_MEMBER(MessagingServer, "MessagingServer"),
             RECORD_MEMBER(Locked, "Locked"),
             RECORD_MEMBER(HardwareID, "HardwareId"),
             RECORD_MEMBER(Fax, "Fax"),
             RECORD_MEMBER(FaxUser, "FaxUser"),
             RECORD_MEMBER(Voice, "Voice"),
             RECORD_MEMBER(VoiceUser, "VoiceUser"))

RECORD_TABLE(Kelto,
             RECORD_MEMBER(ProgramVersion, "ProgramVersion"),
             RECORD_MEMBER(CurrentVersion, "CurrentVersion"),
             RECORD_MEMBER(FirstRun, "FirstRun"),
             RECORD_MEMBER(VESKAPROGRAM, "VESKA_PROGRAM"),
             RECORD_MEMBER(VESKAAPPDATA, "VESKA_APPDATA"),
             RECORD_MEMBER(OPENFIREWALL, "OPEN_FIREWALL"),
             RECORD_MEMBER(License, "License"))

RECORD_TABLE(Data,
             RECORD_MEMBER(StartTime, "StartTime"),
             RECORD_MEMBER(UpTime, "UpTime"),
             RECORD_MEMBER(BiosSerial, "BiosSerial"),
             RECORD_MEMBER(BiosSerialHash, "BiosSerialHash"),
             RECORD_MEMBER(ProcessorArchitecture, "ProcessorArchitecture"),
             RECORD_MEMBER(ProcessorArchitectureName, "ProcessorArchitectureName"),
             RECORD_MEMBER(Processors, "Processors"),
             RECORD_MEMBER(MajorVersion, "MajorVersion"),
             RECORD_MEMBER(MinorVersion, "MinorVersion"),
             RECORD_MEMBER(BuildNumber, "BuildNumber"),
             RECORD_MEMBER(ServicePackMajor, "ServicePackMajor"),
             RECORD_MEMBER(ServicePackMinor, "ServicePackMinor"),
             RECORD_MEMBER(CSDVersion, "CSDVersion"),
             RECORD_MEMBER(ProductType, "ProductType"),
             RECORD_MEMBER(ProductInfo, "ProductInfo"),
             RECORD_MEMBER(FQDN, "FQDN"),
             RECORD_MEMBER(Hostname, "Hostname"),
             RECORD_MEMBER(Domain, "Domain"),
             RECORD_MEMBER(Kelto, "Kelto"))

RECORD_TABLE(SystemInfo,
             REPLY_HEAD_MEMBERS,
             RECORD_MEMBER(Data, "data"))

#undef COMPONENT_HEAD_MEMBERS
#undef REPLY_HEAD_MEMBERS
#undef CHANNEL_MEMBERS
#undef LIST_TABLE
// clang-format on

}  // namespace tallowbright
