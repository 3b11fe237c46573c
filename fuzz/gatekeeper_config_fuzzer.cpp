// The gatekeeper configuration file, read as root on every run: its decoding,
// and the port taken from it, checked against a plain decimal conversion.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "agent/records/decode.h"
#include "agent/settings/gatekeeper_config.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

namespace {

// The file that portFromGatekeeperConfig reads; one per fuzzing process, removed at
// exit. Kept in memory (tmpfs) where there is one: it is rewritten every run.
const char* scratchFile() {
  static char name[64];
  static const bool made = [] {
    int fd = -1;
    for (const char* dir : {"/dev/shm", "/tmp"}) {
      std::snprintf(name, sizeof name, "%s/gatekeeper_config_fuzzer.XXXXXX", dir);
      fd = mkstemp(name);
      if (fd >= 0) break;
    }
    FUZZ_CHECK(fd >= 0, "cannot create the scratch file");
    close(fd);
    std::atexit([] { unlink(name); });
    return true;
  }();
  (void)made;
  return name;
}

void writeFile(const char* path, std::string_view text) {
  const int fd = open(path, O_WRONLY | O_TRUNC);
  FUZZ_CHECK(fd >= 0, "cannot open the scratch file");
  const ssize_t n = write(fd, text.data(), text.size());
  close(fd);
  FUZZ_CHECK(n == static_cast<ssize_t>(text.size()), "cannot write the scratch file");
}

// "Port" as the file gives it: an optional sign and decimal digits only.
std::optional<int64_t> decimalPort(std::string_view text) {
  std::string number;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    if (text[0] == '-') number = "-";
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  number += text;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = asText(data, size);
  GatekeeperConfig config;
  const bool ok = !decode<GatekeeperConfig>(text, config);

  GatekeeperConfig again;
  FUZZ_CHECK(ok == !decode<GatekeeperConfig>(padded(text), again),
             "white space around the file changes whether it reads");
  if (ok) FUZZ_CHECK(again.GATEKEEPER.Port == config.GATEKEEPER.Port, "white space changes Port");
  GatekeeperConfig marked;
  FUZZ_CHECK(decode<GatekeeperConfig>("\xEF\xBB\xBF" + std::string(text), marked),
             "a file starting with a byte-order mark reads");

  writeFile(scratchFile(), text);
  const Result<std::optional<int64_t>> port = portFromGatekeeperConfig(scratchFile());
  const std::string& given = config.GATEKEEPER.Port;
  if (!ok) {
    FUZZ_CHECK(port.error, "an unreadable file gives a port");
  } else if (given.empty() || given == "0") {
    FUZZ_CHECK(!port.error && !port.value, "no port in the file gives a port");
  } else if (std::optional<int64_t> want = decimalPort(given)) {
    FUZZ_CHECK(!port.error && port.value == want, "a decimal Port converts to another port");
  } else {
    FUZZ_CHECK(port.error, "a Port that is no number is taken");
  }
  return 0;
}
