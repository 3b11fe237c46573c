/*
 * Builds the exact output expected from the demo scenario, with the licence figures left as inputs
 * because they depend on the current date. demoSection places the two licence lines made by
 * licenceLines at their fixed spots in the main section, and demoSoftwareSection takes the expiry
 * text verbatim. daysUntil turns an eight-digit expiry date into the day count, so a test computes
 * it first and passes it to demoSection. The line order and licence levels match those the section
 * fuzzer checks: values, then the licence component, then the starter and the other components.
 */
#pragma once
// What a good run against the test gatekeeper's demo scenario prints, worked
// out by hand from its replies.
#include <time.h>

#include <cstdint>
#include <string>

namespace tallowbright {

// Whole days from now to midnight UTC of an eight-digit date, truncated.
inline int64_t daysUntil(const std::string& date) {
  // Zero-initialising sets hour, minute and second to 0, so the date means midnight; timegm reads
  // it as UTC whatever the local time zone.
  tm t{};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  // For "20300115" this gives tm_year 130, tm_mon 0 and tm_mday 15.
  t.tm_mday = std::stoi(date.substr(6, 2));
  // Integer division truncates toward zero, so a midnight 36 hours ahead gives 1, and anything
  // within a day either side of now gives 0.
  return static_cast<int64_t>(timegm(&t) - time(nullptr)) / 86400;
}

inline std::string licenceLines(int64_t days) {
  // The same thresholds as the section fuzzer's reference: 10 or fewer days (0 and negatives
  // included) is level 2, 11 to 30 is level 1, more is level 0.
  int level = days <= 10 ? 2 : days <= 30 ? 1 : 0;
  // Only exactly one day takes the singular wording; 0 reads "0 days left on your license.|2".
  std::string text =
      days == 1 ? "1 day left on your license.|2"
                : std::to_string(days) + " days left on your license.|" + std::to_string(level);
  // The days_left line carries 0 for both minimum and maximum, followed by the licence COMPONENT
  // line.
  return "VALUES|LICENSE|days_left|" + std::to_string(days) + "|0|0\n" + "COMPONENT|LICENSE|" +
         text + "\n";
}

// The main section for the demo scenario with `days` left on its licence.
inline std::string demoSection(int64_t days) {
  std::string lic = licenceLines(days);
  // The text is split at its first line feed: the VALUES line becomes the seventeenth metric,
  // after REQUEUE, and the COMPONENT line goes just before the starter line.
  std::string values = lic.substr(0, lic.find('\n') + 1);
  std::string component = lic.substr(lic.find('\n') + 1);
  // The FAXSRV02 status holds backslash-n pairs, not line feeds, so its multi-line server text
  // stays on one output line. The STARTER line keeps its trailing space inside "(Ready) ".
  return std::string("<<<tallowbright_suite_v2:sep(124)>>>\n") +
         "VALUES|STARTER|componentcount|11|0|12\n"
         "VALUES|STARTER|jobcount_total|7|0|0\n"
         "VALUES|STARTER|jobcount_Fax|3|0|8\n"
         "VALUES|STARTER|jobcount_SMS|1|0|4\n"
         "VALUES|STARTER|jobcount_Voice|0|0|2\n"
         "VALUES|STARTER|jobcount_Mwi|0|0|1\n"
         "VALUES|STARTER|jobcount_SMTP|2|0|6\n"
         "VALUES|STARTER|jobcount_Print|0|0|0\n"
         "VALUES|STARTER|jobcount_File|1|0|3\n"
         "VALUES|CTRL|components_registered|14|0|14\n"
         "VALUES|CTRL|jobs_waiting|5|0|20\n"
         "VALUES|CTRL|jobs_errors|1|0|2\n"
         "VALUES|SPLIT|activejobs|2|0|9\n"
         "VALUES|SPLIT|waiting_jobs|4|0|15\n"
         "VALUES|CFGPROXY|active_sessions|3|1|5\n"
         "VALUES|REQUEUE|jobs_waiting|6|0|30\n" +
         values +
         "VALUES|CONV01|activejobs|1|0|4\n"
         "VALUES|CONV02|activejobs|0|0|3\n"
         "VALUES|PDFCONV|activejobs|2|0|2\n"
         "VALUES|INOUT_SMTP|activejobs|1|0|5\n"
         "VALUES|INOUT_FILE|activejobs|0|0|1\n"
         "VALUES|FAXSRV01|activejobs_total|3|0|7\n"
         "VALUES|FAXSRV01|activejobs_in|1|0|4\n"
         "VALUES|FAXSRV01|activejobs_out|2|0|5\n"
         "VALUES|FAXSRV02|activejobs_total|0|0|2\n"
         "VALUES|FAXSRV02|activejobs_in|0|0|1\n"
         "VALUES|FAXSRV02|activejobs_out|0|0|1\n" +
         component +
         "COMPONENT|STARTER|(Ready) |0\n"
         "COMPONENT|CTRL|(Ready)|0\n"
         "COMPONENT|SPLIT|(Busy)|0\n"
         "COMPONENT|FAXSRV01|(Drain Exit)|2\n"
         "COMPONENT|PDFCONV|(Stopped)|1\n"
         "COMPONENT|INOUT_SMTP|(Pause)|1\n"
         "COMPONENT|CONV02|(Error) Ghostscript not found|2\n"
         "COMPONENT|FAXSRV02|(Drain Alert) FAXSRV02.Line2: drain requested\\nFAXSRV02.Line3: no "
         "dial tone\\n|1\n"
         "COMPONENT|REQUEUE|(Temporary Error)|2\n"
         "COMPONENT|CONV01|(Ready)|0\n";
}

// The software section for the demo scenario whose licence ends on `expiry`.
inline std::string demoSoftwareSection(const std::string& expiry) {
  // service_pack is printed with an empty value; the expiry is inserted exactly as given, with no
  // reformatting.
  return "<<<tallowbright_suite_software:sep(124)>>>\n"
         "program_version|8.2.1041\n"
         "current_version|8.2\n"
         "os_version|10.0\n"
         "os_build|20348\n"
         "service_pack|\n"
         "hostname|msgsrv01\n"
         "fqdn|msgsrv01.example.internal\n"
         "domain|example.internal\n"
         "architecture|x64\n"
         "processors|8\n"
         "start_time|1767225600\n"
         "uptime|864000\n"
         "licence_type|Subscription\n"
         "licence_expiry|" +
         expiry + "\n";
}

}  // namespace tallowbright
