#include "agent/section/software_section.h"

#include <string_view>

#include "agent/platform/text.h"
#include "agent/section/section_text.h"

namespace tallowbright {

namespace {

void textLine(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '|';
  out += oneLineText(value, kMaxSoftwareTextBytes);
  out += '\n';
}

void intLine(std::string& out, std::string_view key, int64_t value) {
  out += key;
  out += '|';
  appendInt(out, value);
  out += '\n';
}

}  // namespace

void printSoftwareSection(std::string& out, const SystemInfo& systeminfo) {
  const Data& d = systeminfo.Data;
  out += kSoftwareSectionHeader;
  out += '\n';
  textLine(out, "program_version", d.Kelto.ProgramVersion);
  textLine(out, "current_version", d.Kelto.CurrentVersion);
  out += "os_version|";
  appendInt(out, d.MajorVersion);
  out += '.';
  appendInt(out, d.MinorVersion);
  out += '\n';
  intLine(out, "os_build", d.BuildNumber);
  textLine(out, "service_pack", d.CSDVersion);
  textLine(out, "hostname", d.Hostname);
  textLine(out, "fqdn", d.FQDN);
  textLine(out, "domain", d.Domain);
  textLine(out, "architecture", d.ProcessorArchitectureName);
  intLine(out, "processors", d.Processors);
  intLine(out, "start_time", d.StartTime);
  intLine(out, "uptime", d.UpTime);
  textLine(out, "licence_type", d.Kelto.License.Type);
  textLine(out, "licence_expiry", d.Kelto.License.ExpiryDate);
}

}  // namespace tallowbright
