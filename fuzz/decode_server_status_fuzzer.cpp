// The server status reply, with the tolerant CompStat, NfyComp and CompName lists.
#include "agent/records/decode.h"
#include "agent/section/component_state.h"
#include "fuzz/decode_checks.h"

using namespace tallowbright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ServerStatus status;
  if (!checkReplyReading<ServerStatus>(asText(data, size), decode<ServerStatus>, status)) return 0;
  for (const ComponentList& c : status.Response.ComponentList) {
    const int level = checkCompStat(c);
    FUZZ_CHECK(level >= 0 && level <= 2, "a status level outside 0..2");
    const std::string text = getComponentStatusText(c);
    if (c.NfyComp.empty()) {
      FUZZ_CHECK(text.empty(), "a status text without notifications");
    } else if (c.NfyComp.size() == 1) {
      FUZZ_CHECK(text == " " + c.NfyComp[0].StatText, "the one notification's text is not shown");
    } else {
      // Two or more: trimmed of spaces, and one space in front of anything left.
      FUZZ_CHECK(text.empty() ||
                     (text.size() >= 2 && text[0] == ' ' && text[1] != ' ' && text.back() != ' '),
                 "a status text of several notifications is not trimmed");
    }
  }
  return 0;
}
