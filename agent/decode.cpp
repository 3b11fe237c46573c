#include "agent/decode.h"

#include "agent/logger.h"
#include "agent/redact.h"

void logUndecodable(const RecordReader& reader) {
  for (std::string_view raw : reader.undecodable()) {
    log(kUndecodableListLabel, rawValueForLog(raw));
  }
}
