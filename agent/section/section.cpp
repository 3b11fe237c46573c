#include "agent/section/section.h"

#include <limits>

#include "agent/platform/log.h"
#include "agent/section/component_state.h"
#include "agent/section/license.h"
#include "agent/section/section_text.h"

namespace tallowbright {

void printComponentValues(std::string& out, std::string_view componentname,
                          std::string_view description, const Counter& counter) {
  out += "VALUES|";
  appendOneLine(out, componentname);
  out += '|';
  out += description;
  out += '|';
  appendInt(out, counter.Value);
  out += '|';
  appendInt(out, counter.Min);  // minimum before maximum, unlike the record's order
  out += '|';
  appendInt(out, counter.Max);
  out += '\n';
}

int64_t calculateTotalJobsCounter(const ActiveJobs& activejobs) {
  // The server's counters are not trusted to stay small: a wrapped total would
  // print a plainly wrong number. The running sum wraps, and the net number of
  // wraps tells whether the true total lies above or below the int64 range;
  // only then is it clamped, so the result never depends on the channel order.
  int64_t sum = 0;
  int wraps = 0;
  for (const Counter* c : {&activejobs.Fax, &activejobs.Sms, &activejobs.Voice, &activejobs.Mwi,
                           &activejobs.SMTP, &activejobs.Print, &activejobs.File}) {
    if (__builtin_add_overflow(sum, c->Value, &sum)) wraps += c->Value > 0 ? 1 : -1;
  }
  if (wraps > 0) return std::numeric_limits<int64_t>::max();
  if (wraps < 0) return std::numeric_limits<int64_t>::min();
  return sum;
}

void printAgentSection(std::string& out, const CounterInfo& cinfo, const ServerStatus& systemstatus,
                       const SystemInfo& systeminfo, const WallClock& now) {
  // Room for the usual line lengths at once: grown line by line, a section of
  // tens of thousands of lines would be copied again at every doubling.
  constexpr size_t kFixedLines = 20, kTypicalLineBytes = 48;
  const size_t lines = kFixedLines + cinfo.Conv.size() + cinfo.InOut.size() +
                       3 * cinfo.SendRec.size() + systemstatus.Response.ComponentList.size();
  out.reserve(out.size() + lines * kTypicalLineBytes);
  const size_t cutBefore = sectionTextsCut();

  out += kSectionHeader;
  out += '\n';

  const Starter& st = cinfo.Starter;
  printComponentValues(out, st.Name, "componentcount", st.RunnningComponents);
  printComponentValues(out, st.Name, "jobcount_total",
                       Counter{.Value = calculateTotalJobsCounter(st.ActiveJobs)});
  printComponentValues(out, st.Name, "jobcount_Fax", st.ActiveJobs.Fax);
  printComponentValues(out, st.Name, "jobcount_SMS", st.ActiveJobs.Sms);
  printComponentValues(out, st.Name, "jobcount_Voice", st.ActiveJobs.Voice);
  printComponentValues(out, st.Name, "jobcount_Mwi", st.ActiveJobs.Mwi);
  printComponentValues(out, st.Name, "jobcount_SMTP", st.ActiveJobs.SMTP);
  printComponentValues(out, st.Name, "jobcount_Print", st.ActiveJobs.Print);
  printComponentValues(out, st.Name, "jobcount_File", st.ActiveJobs.File);
  printComponentValues(out, cinfo.CTRL.Name, "components_registered",
                       cinfo.CTRL.RegisteredComponents);
  printComponentValues(out, cinfo.CTRL.Name, "jobs_waiting", cinfo.CTRL.WaitingJobs);
  printComponentValues(out, cinfo.CTRL.Name, "jobs_errors", cinfo.CTRL.ErrorStateJobs);
  printComponentValues(out, cinfo.Split.Name, "activejobs", cinfo.Split.ActiveJobs);
  printComponentValues(out, cinfo.Split.Name, "waiting_jobs", cinfo.Split.WaitingJobs);
  printComponentValues(out, cinfo.CFGPROXY.Name, "active_sessions", cinfo.CFGPROXY.ActiveSessions);
  printComponentValues(out, cinfo.Requeue.Name, "jobs_waiting", cinfo.Requeue.WaitingJobs);
  // An unreadable date shows as -1 here but as an unlimited licence in the
  // COMPONENT block; each place reads the clock (and logs) on its own.
  const int64_t daysleft =
      calculateLicenseDaysRemaining(systeminfo.Data.Kelto.License.ExpiryDate, now).value_or(-1);
  printComponentValues(out, "LICENSE", "days_left", Counter{.Value = daysleft});

  for (const Component& c : cinfo.Conv)
    printComponentValues(out, c.Name, "activejobs", c.ActiveJobs);
  for (const Component& c : cinfo.InOut) {
    printComponentValues(out, c.Name, "activejobs", c.ActiveJobs);
  }
  // Only the fax pair carries the in/out split; the other channels' pairs are not shown.
  for (const SendRec& s : cinfo.SendRec) {
    printComponentValues(out, s.Name, "activejobs_total", s.ActiveJobs);
    printComponentValues(out, s.Name, "activejobs_in", s.Fax.In.ActiveJobs);
    printComponentValues(out, s.Name, "activejobs_out", s.Fax.Out.ActiveJobs);
  }

  printLicenseStatus(out, systeminfo, now);
  printPseudoStarterComponent(out, cinfo);
  for (const ComponentList& c : systemstatus.Response.ComponentList) printComponentState(out, c);

  if (const size_t cut = sectionTextsCut() - cutBefore; cut > 0) {
    log("server texts cut to " + std::to_string(kMaxFieldBytes) + " bytes in the section:",
        static_cast<int64_t>(cut));
  }
}

}  // namespace tallowbright
