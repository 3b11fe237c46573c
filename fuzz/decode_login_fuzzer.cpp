// The login reply: the first bytes the agent reads from the gatekeeper.
#include "agent/records/decode.h"
#include "fuzz/decode_checks.h"

using namespace tallowbright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoginResponse r;
  checkReplyReading<LoginResponse>(asText(data, size), decode<LoginResponse>, r);
  return 0;
}
