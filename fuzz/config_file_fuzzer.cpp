// The agent's own configuration file, read as root on every run: whatever it
// holds, the settings taken from it stay within their ranges and a fault is
// reported as one line naming the file and a line of it.
#include <algorithm>

#include "agent/settings/agent_config.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

namespace {

const std::string kPath = "/etc/check_mk/tallowbright_suite.cfg";

bool hasControlByte(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = asText(data, size);
  const AgentConfigRead read = parseAgentConfig(text, kPath);
  const AgentConfig& v = read.values;

  if (read.error) {
    const std::string& e = *read.error;
    FUZZ_CHECK(e.starts_with(kPath + ", line "), "a fault does not name the file and line");
    FUZZ_CHECK(!hasControlByte(e), "a fault message could break its log line");
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    const size_t number = std::strtoull(e.c_str() + kPath.size() + 7, nullptr, 10);
    FUZZ_CHECK(number >= 1 && number <= lines, "a fault names a line the file does not have");
  }
  if (v.port) FUZZ_CHECK(*v.port >= 1 && *v.port <= 65535, "port out of range");
  if (v.timeout) {
    FUZZ_CHECK(*v.timeout >= kMinDeadlineSeconds && *v.timeout <= kMaxDeadlineSeconds,
               "timeout out of range");
  }
  for (const std::optional<std::string>* t : {&v.url, &v.user, &v.cfg}) {
    if (*t) FUZZ_CHECK(!(*t)->empty() && !hasControlByte(**t), "a text setting is empty or raw");
  }
  if (v.url) FUZZ_CHECK(v.url->find(' ') == std::string::npos, "url with a blank");
  return 0;
}
