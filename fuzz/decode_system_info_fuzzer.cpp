// The system information reply, whose licence date the section counts down.
#include "agent/records/decode.h"
#include "agent/section/license.h"
#include "fuzz/decode_checks.h"

using namespace tallowbright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SystemInfo info;
  if (!checkReplyReading<SystemInfo>(asText(data, size), decode<SystemInfo>, info)) return 0;
  const std::string& date = info.Data.Kelto.License.ExpiryDate;
  if (calculateLicenseDaysRemaining(date, fuzzClock)) {
    FUZZ_CHECK(date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos,
               "a licence date other than eight digits counts as readable");
  }
  return 0;
}
