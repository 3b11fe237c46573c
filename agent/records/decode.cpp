/*
 * Writes each raw record-list text that a finished reading could not decode to the diagnostic log,
 * one line apiece under the fixed label.
 */
#include "agent/records/decode.h"

#include "agent/platform/log.h"
#include "agent/records/redact.h"

namespace tallowbright {

void logUndecodable(const RecordReader& reader) {
  for (std::string_view raw : reader.undecodable()) {
    log(kUndecodableListLabel, rawValueForLog(raw));
  }
}

}  // namespace tallowbright
