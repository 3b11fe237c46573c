// The log form of a reply body. Whatever reads as one of the four replies must
// read the same after redaction, but with its secrets empty; a secret that
// occurs once in a body free of escapes must be gone from the log form.
#include "agent/records/decode.h"
#include "agent/records/redact.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

namespace {

size_t occurrences(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// A secret written without escapes in the body, and only once, is the value of
// its member; the log form must not hold it. Short secrets may occur by chance.
void checkGone(std::string_view body, std::string_view redacted, const std::string& secret) {
  if (secret.size() < 8 || body.find('\\') != std::string_view::npos) return;
  if (occurrences(body, secret) != 1) return;
  FUZZ_CHECK(redacted.find(secret) == std::string_view::npos, "a secret reaches the log form");
}

template <class R>
void checkReply(std::string_view body, const std::string& redacted,
                Error (*decode)(std::string_view, R&), void (*clearSecrets)(R&),
                std::string (*secret)(const R&), std::string (*secret2)(const R&)) {
  R plain{};
  if (decode(body, plain)) return;
  R blanked{};
  FUZZ_CHECK(!decode(redacted, blanked), "the log form of a reply no longer reads");
  FUZZ_CHECK(secret(blanked).empty() && secret2(blanked).empty(), "a secret survives redaction");
  checkGone(body, redacted, secret(plain));
  checkGone(body, redacted, secret2(plain));
  clearSecrets(plain);
  FUZZ_CHECK(blanked == plain, "redaction changed more than the secrets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = asText(data, size);
  const std::string redacted = redactReplyBody(body);

  checkReply<LoginResponse>(
      body, redacted, decode<LoginResponse>, [](LoginResponse& r) { r.Info.SessionToken.clear(); },
      [](const LoginResponse& r) { return r.Info.SessionToken; },
      [](const LoginResponse&) { return std::string(); });
  checkReply<Info>(
      body, redacted, decode<Info>, [](Info& r) { r.SessionToken.clear(); },
      [](const Info& r) { return r.SessionToken; }, [](const Info&) { return std::string(); });
  checkReply<ServerStatus>(
      body, redacted, decode<ServerStatus>, [](ServerStatus& r) { r.SessionToken.clear(); },
      [](const ServerStatus& r) { return r.SessionToken; },
      [](const ServerStatus&) { return std::string(); });
  checkReply<SystemInfo>(
      body, redacted, decode<SystemInfo>,
      [](SystemInfo& r) {
        r.SessionToken.clear();
        r.Data.Kelto.License.LicenseKey.clear();
      },
      [](const SystemInfo& r) { return r.SessionToken; },
      [](const SystemInfo& r) { return r.Data.Kelto.License.LicenseKey; });

  // On JSON, redaction is done at once: a second pass changes nothing.
  if (isJsonValue(body)) {
    FUZZ_CHECK(isJsonValue(redacted), "the log form of JSON is no JSON");
    FUZZ_CHECK(redactReplyBody(redacted) == redacted, "a second redaction changes the text");
  }
  return 0;
}
