// The agent section built from three replies (the input split at its first two
// NUL bytes: system counters, server status, system information; a part that
// does not read stands as the empty reply), and the software section built
// from the last. Texts from the server must never add, remove or split a line:
// the line count follows from the records alone.
#include <charconv>
#include <iterator>

#include "agent/platform/text.h"
#include "agent/records/decode.h"
#include "agent/section/component_state.h"
#include "agent/section/license.h"
#include "agent/section/section.h"
#include "agent/section/software_section.h"
#include "fuzz/fuzz_support.h"

using namespace tallowbright;

namespace {

// Any decode error yields a value-initialised record, so fields filled before the failure are
// discarded.
template <class R>
R readOrEmpty(std::string_view body, Error (*decode)(std::string_view, R&)) {
  R r{};
  if (decode(body, r)) return R{};
  return r;
}

// Each LF ends a line, so text that ends in LF gives no empty last entry.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    out.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  return out;
}

// The field after the last "|" (names may hold "|", the trailing fields cannot).
std::string_view lastField(std::string_view line, std::string_view* before) {
  // Using rfind lets repeated calls peel fields from the right, with *before keeping everything
  // left of the bar, including any bars inside names.
  const size_t bar = line.rfind('|');
  FUZZ_CHECK(bar != std::string_view::npos, "a line without fields");
  *before = line.substr(0, bar);
  return line.substr(bar + 1);
}

bool isDecimal(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The round trip through std::to_string rejects "+5", "05" and "-0", and the end test rejects
  // "5x"; empty text fails from_chars.
  return ec == std::errc() && end == s.data() + s.size() && std::to_string(v) == s;
}

// "VALUES|<name>|<metric>|<value>|<min>|<max>": returns the metric and the value.
std::string_view checkValuesLine(std::string_view line, std::string_view* value) {
  FUZZ_CHECK(line.substr(0, 7) == "VALUES|", "a metric line without VALUES");
  std::string_view rest = line;
  // Fields come off right to left. "VALUES|CTRL|jobs_errors|1|0|2" gives maximum "2", minimum "0",
  // value "1", then metric "jobs_errors".
  FUZZ_CHECK(isDecimal(lastField(rest, &rest)), "a maximum that is no decimal integer");
  FUZZ_CHECK(isDecimal(lastField(rest, &rest)), "a minimum that is no decimal integer");
  *value = lastField(rest, &rest);
  FUZZ_CHECK(isDecimal(*value), "a value that is no decimal integer");
  return lastField(rest, &rest);
}

// The reference wording: no day count means unlimited at level 0, and exactly 1 takes the singular
// at level 2. For example, 25 gives "25 days left on your license.|1", and negatives fall to level
// 2.
std::string licenceLine(std::optional<int64_t> days) {
  if (!days) return "COMPONENT|LICENSE|License unlimited.|0";
  if (*days == 1) return "COMPONENT|LICENSE|1 day left on your license.|2";
  const int level = *days <= 10 ? 2 : *days <= 30 ? 1 : 0;
  return "COMPONENT|LICENSE|" + std::to_string(*days) + " days left on your license.|" +
         std::to_string(level);
}

// Every key in its order; texts one bounded line, numbers those of the record.
void checkSoftwareSection(const SystemInfo& sysinfo) {
  std::string out;
  printSoftwareSection(out, sysinfo);
  FUZZ_CHECK(out.find('\r') == std::string::npos, "a carriage return in the software section");
  // validUtf8 returning its input unchanged means no byte had to be replaced.
  FUZZ_CHECK(validUtf8(out) == out, "bytes that are not UTF-8 in the software section");
  const std::vector<std::string_view> got = lines(out);
  static constexpr std::string_view kKeys[] = {
      "program_version", "current_version", "os_version", "os_build",
      "service_pack",    "hostname",        "fqdn",       "domain",
      "architecture",    "processors",      "start_time", "uptime",
      "licence_type",    "licence_expiry"};
  // The header plus one line per key; a line feed inside a server text would raise the count.
  FUZZ_CHECK(got.size() == 1 + std::size(kKeys), "server texts changed the software lines");
  FUZZ_CHECK(got[0] == kSoftwareSectionHeader, "the software section lost its header");
  const Data& d = sysinfo.Data;
  // The numbers in key order: os_version (k 2) as major.minor, os_build (3), processors (9),
  // start_time (10) and uptime (11). The isNumber test below consumes them in that sequence.
  const std::string numbers[] = {
      std::to_string(d.MajorVersion) + "." + std::to_string(d.MinorVersion),
      std::to_string(d.BuildNumber), std::to_string(d.Processors), std::to_string(d.StartTime),
      std::to_string(d.UpTime)};
  size_t number = 0;
  for (size_t k = 0; k < std::size(kKeys); ++k) {
    const std::string_view line = got[1 + k];
    FUZZ_CHECK(line.substr(0, kKeys[k].size() + 1) == std::string(kKeys[k]) + "|",
               "a software key out of its place");
    const std::string_view value = line.substr(kKeys[k].size() + 1);
    const bool isNumber = k == 2 || k == 3 || (k >= 9 && k <= 11);
    if (isNumber) {
      FUZZ_CHECK(value == numbers[number++], "a software number disagrees with the record");
    } else {
      // Text values are checked only against the bound, not for their content.
      FUZZ_CHECK(value.size() <= kMaxSoftwareTextBytes, "a software text past its bound");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Part 0 holds the system counters, part 1 the server status and part 2 the system information.
  const std::vector<std::string_view> part = splitAtNul(asText(data, size), 3);
  const Info info = readOrEmpty<Info>(part[0], decode<Info>);
  const ServerStatus status = readOrEmpty<ServerStatus>(part[1], decode<ServerStatus>);
  const SystemInfo sysinfo = readOrEmpty<SystemInfo>(part[2], decode<SystemInfo>);
  const CounterInfo& ci = info.Data.CounterInfo;
  const auto& components = status.Response.ComponentList;

  std::string out;
  // The same fuzzClock drives the days_left check below, so the expected count is reproducible.
  printAgentSection(out, ci, status, sysinfo, fuzzClock);

  FUZZ_CHECK(out.find('\r') == std::string::npos, "a carriage return in the section");
  FUZZ_CHECK(validUtf8(out) == out, "bytes that are not UTF-8 in the section");
  FUZZ_CHECK(!out.empty() && out.back() == '\n', "the section does not end with a line feed");
  // Seventeen fixed metrics, one line per Conv and InOut entry, and three per SendRec entry: 2
  // Conv, 1 InOut and 2 SendRec give 17+2+1+6 = 26.
  const size_t values = 17 + ci.Conv.size() + ci.InOut.size() + 3 * ci.SendRec.size();
  // Header, metric lines, licence line, starter line, then one line per component: 26 values and 3
  // components give 1+26+2+3 = 32.
  const size_t expected = 1 + values + 2 + components.size();
  const std::vector<std::string_view> got = lines(out);
  FUZZ_CHECK(got.size() == expected, "server texts changed the number of lines");

  FUZZ_CHECK(got[0] == kSectionHeader, "the section does not start with its header");
  // jobs_waiting is listed twice on purpose: the list follows the printed order, where two
  // components each report that metric.
  static constexpr std::string_view kFixed[] = {
      "componentcount", "jobcount_total",        "jobcount_Fax",    "jobcount_SMS",
      "jobcount_Voice", "jobcount_Mwi",          "jobcount_SMTP",   "jobcount_Print",
      "jobcount_File",  "components_registered", "jobs_waiting",    "jobs_errors",
      "activejobs",     "waiting_jobs",          "active_sessions", "jobs_waiting",
      "days_left"};
  std::vector<std::string_view> metrics(std::begin(kFixed), std::end(kFixed));
  // Conv and InOut entries share the metric name activejobs, and each SendRec entry adds the three
  // lines in this order.
  metrics.insert(metrics.end(), ci.Conv.size() + ci.InOut.size(), "activejobs");
  for (size_t k = 0; k < ci.SendRec.size(); ++k)
    metrics.insert(metrics.end(), {"activejobs_total", "activejobs_in", "activejobs_out"});

  std::string_view value;
  for (size_t k = 0; k < values; ++k) {
    FUZZ_CHECK(checkValuesLine(got[1 + k], &value) == metrics[k], "a metric out of its place");
    if (k == 16) {
      FUZZ_CHECK(got[17].substr(0, 24) == "VALUES|LICENSE|days_left", "days_left lost its name");
      const std::optional<int64_t> days =
          calculateLicenseDaysRemaining(sysinfo.Data.Kelto.License.ExpiryDate, fuzzClock);
      // A missing or unreadable expiry prints -1.
      FUZZ_CHECK(value == std::to_string(days.value_or(-1)), "days_left disagrees with the date");
      // The licence COMPONENT line comes straight after the last metric line.
      FUZZ_CHECK(got[1 + values] == licenceLine(days), "the licence line disagrees with the date");
    }
  }

  const std::string_view starter = got[2 + values];
  // 21 is "COMPONENT|" (10 bytes) plus "|(Ready) |0" (11 bytes), so the prefix and suffix cannot
  // overlap.
  FUZZ_CHECK(starter.size() >= 21 && starter.substr(0, 10) == "COMPONENT|" &&
                 starter.substr(starter.size() - 11) == "|(Ready) |0",
             "the starter line is malformed");
  for (size_t k = 0; k < components.size(); ++k) {
    const std::string_view line = got[3 + values + k];
    std::string_view before;
    FUZZ_CHECK(line.substr(0, 10) == "COMPONENT|", "a component line without COMPONENT");
    // Components follow ComponentList order, and each line's last field is checkCompStat's level
    // for that entry; reading from the right tolerates bars in names and texts.
    FUZZ_CHECK(lastField(line, &before) == std::to_string(checkCompStat(components[k])),
               "a component line ends in another status level");
  }
  // The software section depends only on the system information, so it is checked apart from the
  // agent section.
  checkSoftwareSection(sysinfo);
  return 0;
}
