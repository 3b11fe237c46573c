// The system counter reply. The same record sits under "info" in the login
// reply, so the two readings are compared.
#include "agent/records/decode.h"
#include "fuzz/decode_checks.h"

using namespace tallowbright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = asText(data, size);
  Info info;
  const bool ok = checkReplyReading<Info>(body, decode<Info>, info);

  const std::string login = "{\"success\": true, \"info\": " + std::string(body) + "}";
  if (isJsonValue(body) && isJsonValue(login)) {
    LoginResponse wrapped;
    const bool wrappedOk = !decode<LoginResponse>(login, wrapped);
    FUZZ_CHECK(ok == wrappedOk, "\"info\" of a login reply reads unlike a counter reply");
    if (ok) FUZZ_CHECK(wrapped.Info == info, "\"info\" gives another record");
  }
  return 0;
}
