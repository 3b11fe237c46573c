#pragma once
// The software section: what the server tells about itself in its system
// information reply, for the inventory. A good run writes it after the main
// section, in the same write; a failed run does not.
//
//   <<<tallowbright_suite_software:sep(124)>>>
//   <key>|<value>          one line per key, every key in a fixed order
#include <cstddef>
#include <string>

#include "agent/records/reply_records.h"

namespace tallowbright {

inline constexpr const char* kSoftwareSectionHeader = "<<<tallowbright_suite_software:sep(124)>>>";
// The longest text value, "..." included.
inline constexpr size_t kMaxSoftwareTextBytes = 1024;

// Appends the whole section to `out`. Texts are made one line as the run
// status's cause is (and may hold "|"); integers are signed decimal; an empty
// text is an empty field. The licence key, serial, hardware id and BIOS
// serial are never written.
void printSoftwareSection(std::string& out, const SystemInfo& systeminfo);

}  // namespace tallowbright
