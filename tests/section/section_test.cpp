/*
 * Checks the whole section printAgentSection writes. The header comes first, then VALUES lines for
 * the fixed records, the licence, and the Conv, InOut and SendRec lists, then COMPONENT lines for
 * the licence, the starter and each listed component. The file also tests the helpers the section
 * builds on: clamped total jobs, integer and one-line text appending, UTF-8 repair and cutting at
 * kMaxFieldBytes. The clock is injected. sectionTextsCut counts cut texts, and a TempLog captures
 * the one log line per section that reports them.
 */
#include "agent/section/section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "agent/section/section_text.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

// The int64 extremes exercise integer printing, the output order of the bounds and the overflow
// clamps of the total.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kNsPerHour = 3600LL * 1000000000LL;
// 2025-06-15 00:00:00 UTC.
constexpr int64_t kJune15 = 1749945600LL * 1000000000LL;

// Designated initializers must follow declaration order, so ctr takes value, max, min even though
// the printed line gives value, min, max.
Counter ctr(int64_t value, int64_t max, int64_t min) {
  return {.Value = value, .Max = max, .Min = min};
}

// Only the name is set; every counter stays at its default and prints as 0.
Component named(std::string name) {
  Component c;
  c.Name = std::move(name);
  return c;
}

NfyComp nfy(int64_t code, stringarray names, std::string text) {
  NfyComp n;
  n.CompStat = code;
  n.CompName = std::move(names);
  n.StatText = std::move(text);
  return n;
}

// Run and the own codes decide state and level as in the component state tests, and notes become
// the component's notifications.
ComponentList listed(std::string name, bool run, intarray codes, NfyCompArray notes = {}) {
  ComponentList c;
  c.Name = std::move(name);
  c.Run = run;
  c.CompStat = std::move(codes);
  c.NfyComp = std::move(notes);
  return c;
}

WallClock clockAt(int64_t ns) {
  return [ns] { return ns; };
}

// Counts LF bytes only, so a stray CR would not change the count; that is why it is checked
// separately.
size_t lineCount(const std::string& s) {
  return static_cast<size_t>(std::ranges::count(s, '\n'));
}

// Distinct numbers let each line be traced to its field. The values 901 to 904 sit in fields the
// section never prints, and the exact comparison proves they are absent.
TEST(SectionTest, FullSection) {
  CounterInfo cinfo;
  cinfo.Starter.Name = "Starter";
  cinfo.Starter.RunnningComponents = ctr(14, 16, 12);
  cinfo.Starter.ActiveJobs.Fax = ctr(3, 10, 0);
  cinfo.Starter.ActiveJobs.Sms = ctr(1, 4, 0);
  cinfo.Starter.ActiveJobs.Voice = ctr(0, 2, 0);
  cinfo.Starter.ActiveJobs.Mwi = ctr(0, 0, 0);
  cinfo.Starter.ActiveJobs.SMTP = ctr(5, 20, 1);
  cinfo.Starter.ActiveJobs.Print = ctr(0, 1, 0);
  cinfo.Starter.ActiveJobs.File = ctr(2, 3, 0);
  cinfo.CTRL = named("CTRL");
  cinfo.CTRL.RegisteredComponents = ctr(16, 16, 15);
  cinfo.CTRL.WaitingJobs = ctr(4, 12, 0);
  cinfo.CTRL.ErrorStateJobs = ctr(1, 3, 0);
  cinfo.CTRL.ActiveJobs = ctr(901, 901, 901);  // not shown for CTRL
  cinfo.Split = named("Split");
  cinfo.Split.ActiveJobs = ctr(7, 25, 0);
  cinfo.Split.WaitingJobs = ctr(2, 9, 0);
  cinfo.CFGPROXY = named("CFGPROXY");
  cinfo.CFGPROXY.ActiveSessions = ctr(3, 5, 1);
  cinfo.Requeue = named("Requeue");
  cinfo.Requeue.WaitingJobs = ctr(0, 6, 0);
  cinfo.CFG = named("CFG");  // not shown at all
  cinfo.CFG.ActiveJobs = ctr(902, 902, 902);

  cinfo.Conv = {named("Conv1"), named("Conv2")};
  cinfo.Conv[0].ActiveJobs = ctr(2, 8, 0);
  cinfo.Conv[1].ActiveJobs = ctr(0, 3, 0);
  cinfo.InOut = {named("FaxIn"), named("SmsOut")};
  cinfo.InOut[0].ActiveJobs = ctr(1, 2, 0);
  cinfo.InOut[1].ActiveJobs = ctr(4, 4, 1);
  cinfo.SendRec.resize(2);
  cinfo.SendRec[0].Name = "SendRecA";
  cinfo.SendRec[0].ActiveJobs = ctr(6, 12, 0);
  cinfo.SendRec[0].Fax.In.ActiveJobs = ctr(2, 5, 0);
  cinfo.SendRec[0].Fax.Out.ActiveJobs = ctr(4, 7, 0);
  cinfo.SendRec[0].Sms.In.ActiveJobs = ctr(903, 903, 903);  // only the fax pair is shown
  cinfo.SendRec[0].File.Out.ActiveJobs = ctr(904, 904, 904);
  cinfo.SendRec[1].Name = "SendRecB";
  cinfo.SendRec[1].ActiveJobs = ctr(1, 3, 0);
  cinfo.SendRec[1].Fax.In.ActiveJobs = ctr(1, 1, 0);
  cinfo.SendRec[1].Fax.Out.ActiveJobs = ctr(0, 2, 0);

  // Component lines keep ComponentList order. SmsServer has no own code, so its state comes from
  // its first notification that is not Error or Ready (Busy), and its level from the Error
  // notification (2).
  ServerStatus status;
  status.Response.ComponentList = {
      listed("FaxServer", true, {3}),
      listed("SmsServer", true, {},
             {nfy(3, {"SmsServer", "Modem1"}, "Modem busy"),
              nfy(0, {"SmsServer", "Modem2"}, "No carrier")}),
      listed("VoiceServer", false, {9}),
      listed("Requeue", true, {8}),
      listed("PrintServer", true, {2}, {nfy(2, {"PrintServer"}, "Printer ready")}),
  };

  SystemInfo info;
  info.Data.Kelto.License.ExpiryDate = "20250730";

  std::string out;
  // 45 days and 9 hours before the expiry.
  printAgentSection(out, cinfo, status, info, clockAt(kJune15 - 9 * kNsPerHour));
  // jobcount_total is 3+1+0+0+5+0+2 = 11, printed with min and max 0. CTRL shows no active jobs,
  // CFG has no line, and each SendRec shows its total plus only the fax in and out counters.
  EXPECT_EQ(out,
            "<<<tallowbright_suite_v2:sep(124)>>>\n"
            "VALUES|Starter|componentcount|14|12|16\n"
            "VALUES|Starter|jobcount_total|11|0|0\n"
            "VALUES|Starter|jobcount_Fax|3|0|10\n"
            "VALUES|Starter|jobcount_SMS|1|0|4\n"
            "VALUES|Starter|jobcount_Voice|0|0|2\n"
            "VALUES|Starter|jobcount_Mwi|0|0|0\n"
            "VALUES|Starter|jobcount_SMTP|5|1|20\n"
            "VALUES|Starter|jobcount_Print|0|0|1\n"
            "VALUES|Starter|jobcount_File|2|0|3\n"
            "VALUES|CTRL|components_registered|16|15|16\n"
            "VALUES|CTRL|jobs_waiting|4|0|12\n"
            "VALUES|CTRL|jobs_errors|1|0|3\n"
            "VALUES|Split|activejobs|7|0|25\n"
            "VALUES|Split|waiting_jobs|2|0|9\n"
            "VALUES|CFGPROXY|active_sessions|3|1|5\n"
            "VALUES|Requeue|jobs_waiting|0|0|6\n"
            "VALUES|LICENSE|days_left|45|0|0\n"
            "VALUES|Conv1|activejobs|2|0|8\n"
            "VALUES|Conv2|activejobs|0|0|3\n"
            "VALUES|FaxIn|activejobs|1|0|2\n"
            "VALUES|SmsOut|activejobs|4|1|4\n"
            "VALUES|SendRecA|activejobs_total|6|0|12\n"
            "VALUES|SendRecA|activejobs_in|2|0|5\n"
            "VALUES|SendRecA|activejobs_out|4|0|7\n"
            "VALUES|SendRecB|activejobs_total|1|0|3\n"
            "VALUES|SendRecB|activejobs_in|1|0|1\n"
            "VALUES|SendRecB|activejobs_out|0|0|2\n"
            "COMPONENT|LICENSE|45 days left on your license.|0\n"
            "COMPONENT|Starter|(Ready) |0\n"
            "COMPONENT|FaxServer|(Busy)|0\n"
            "COMPONENT|SmsServer|(Busy) SmsServer.Modem1: Modem busy\\nSmsServer.Modem2: No "
            "carrier\\n|2\n"
            "COMPONENT|VoiceServer|(Stopped)|1\n"
            "COMPONENT|Requeue|(Drain Exit)|2\n"
            "COMPONENT|PrintServer|(Ready) Printer ready|0\n");
}

// With nothing received, every fixed line still appears with an empty name and zeros, and the
// lists add no lines. A missing expiry date gives days_left -1 and the unlimited line, and the
// starter line is always written.
TEST(SectionTest, MissingRecordsAndEmptyListsGiveEmptyNamesAndZeros) {
  std::string out;
  printAgentSection(out, CounterInfo{}, ServerStatus{}, SystemInfo{}, clockAt(kJune15));
  EXPECT_EQ(out,
            "<<<tallowbright_suite_v2:sep(124)>>>\n"
            "VALUES||componentcount|0|0|0\n"
            "VALUES||jobcount_total|0|0|0\n"
            "VALUES||jobcount_Fax|0|0|0\n"
            "VALUES||jobcount_SMS|0|0|0\n"
            "VALUES||jobcount_Voice|0|0|0\n"
            "VALUES||jobcount_Mwi|0|0|0\n"
            "VALUES||jobcount_SMTP|0|0|0\n"
            "VALUES||jobcount_Print|0|0|0\n"
            "VALUES||jobcount_File|0|0|0\n"
            "VALUES||components_registered|0|0|0\n"
            "VALUES||jobs_waiting|0|0|0\n"
            "VALUES||jobs_errors|0|0|0\n"
            "VALUES||activejobs|0|0|0\n"
            "VALUES||waiting_jobs|0|0|0\n"
            "VALUES||active_sessions|0|0|0\n"
            "VALUES||jobs_waiting|0|0|0\n"
            "VALUES|LICENSE|days_left|-1|0|0\n"
            "COMPONENT|LICENSE|License unlimited.|0\n"
            "COMPONENT||(Ready) |0\n");
}

// printAgentSection reads the clock once for the VALUES licence line and then once for the
// COMPONENT line. Here the clock moves one day between reads, so 31 becomes 30 and the level rises
// from 0 to 1.
TEST(SectionTest, EachLicenceLineReadsTheClockItself) {
  // The clock moves on between the two reads: the metric line sees 31 days,
  // the licence line one day less.
  int reads = 0;
  const WallClock moving = [&reads] { return kJune15 + (reads++ == 0 ? 0 : 24 * kNsPerHour); };
  SystemInfo info;
  info.Data.Kelto.License.ExpiryDate = "20250716";
  std::string out;
  printAgentSection(out, CounterInfo{}, ServerStatus{}, info, moving);
  EXPECT_EQ(reads, 2);
  EXPECT_NE(out.find("VALUES|LICENSE|days_left|31|0|0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("COMPONENT|LICENSE|30 days left on your license.|1\n"), std::string::npos)
      << out;
}

// A pipe inside the name is not escaped, so A|B adds a field to the line.
TEST(SectionTest, ValuesLinePrintsMinimumBeforeMaximum) {
  std::string out;
  printComponentValues(out, "Comp", "metric", ctr(5, 9, 1));
  printComponentValues(out, "Neg", "metric", ctr(-5, -1, -9));
  printComponentValues(out, "Limits", "metric", ctr(kMin, kMax, kMin));
  printComponentValues(out, "A|B", "metric", ctr(0, 0, 0));
  EXPECT_EQ(out,
            "VALUES|Comp|metric|5|1|9\n"
            "VALUES|Neg|metric|-5|-9|-1\n"
            "VALUES|Limits|metric|-9223372036854775808|-9223372036854775808|9223372036854775807\n"
            "VALUES|A|B|metric|0|0|0\n");
}

// Clamping depends only on the true sum of the seven values. When that sum fits, an intermediate
// sum outside the range does not clamp: kMax + kMax + kMin + kMin gives -2, and kMin - 1 + kMax +
// 1 gives -1.
TEST(SectionTest, TotalJobsSumsTheSevenChannelValuesAndClampsOnOverflow) {
  const auto jobs = [](int64_t fax, int64_t sms, int64_t voice, int64_t mwi, int64_t smtp,
                       int64_t print, int64_t file) {
    ActiveJobs a;
    a.Fax = ctr(fax, 100, 50);
    a.Sms = ctr(sms, 100, 50);
    a.Voice = ctr(voice, 100, 50);
    a.Mwi = ctr(mwi, 100, 50);
    a.SMTP = ctr(smtp, 100, 50);
    a.Print = ctr(print, 100, 50);
    a.File = ctr(file, 100, 50);
    return a;
  };
  const struct {
    const char* what;
    ActiveJobs jobs;
    int64_t total;
  } cases[] = {
      {"one to seven", jobs(1, 2, 3, 4, 5, 6, 7), 28},
      {"each channel once", jobs(1, 10, 100, 1000, 10000, 100000, 1000000), 1111111},
      {"negative", jobs(-1, -2, -3, -4, -5, -6, -7), -28},
      {"zero", jobs(0, 0, 0, 0, 0, 0, 0), 0},
      {"above the range", jobs(kMax, 1, 0, 0, 0, 0, 0), kMax},
      {"far above", jobs(kMax, kMax, kMax, kMax, kMax, kMax, kMax), kMax},
      {"below the range", jobs(kMin, -1, 0, 0, 0, 0, 0), kMin},
      {"far below", jobs(kMin, kMin, kMin, kMin, kMin, kMin, kMin), kMin},
      // The true total fits: no clamping, whatever the order of the channels.
      {"back into range", jobs(kMax, 1, -5, 0, 0, 0, 0), kMax - 4},
      {"up and down", jobs(kMax, kMax, kMin, kMin, 0, 0, 0), -2},
      {"down and up", jobs(kMin, -1, kMax, 1, 0, 0, 0), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(calculateTotalJobsCounter(c.jobs), c.total);
  }

  // Even a clamped total prints min and max as 0, whatever the channels' bounds.
  CounterInfo cinfo;
  cinfo.Starter.ActiveJobs = jobs(kMax, 1, 0, 0, 0, 0, 0);
  std::string out;
  printAgentSection(out, cinfo, ServerStatus{}, SystemInfo{}, clockAt(kJune15));
  EXPECT_NE(out.find("VALUES||jobcount_total|9223372036854775807|0|0\n"), std::string::npos);
}

// Each CR and LF in a received name or text becomes a space, so nothing received can end a line or
// start a new section. Pipes stay, so fields can shift but the line count stays fixed.
TEST(SectionTest, LineBreaksInServerNamesCannotStartNewLines) {
  CounterInfo cinfo;
  cinfo.Starter.Name = "Starter\n<<<<other_host>>>>";
  cinfo.CTRL = named("CTRL\r\nVALUES|forged|x|1|1|1");
  cinfo.Split = named("\n");
  cinfo.CFGPROXY = named("CFG|PROXY");  // "|" stays as received
  cinfo.Conv = {named("Conv\r1")};
  cinfo.InOut = {named("In\nOut")};
  cinfo.SendRec.resize(1);
  cinfo.SendRec[0].Name = "Send\nRec";
  ServerStatus status;
  status.Response.ComponentList = {
      listed("Fax\nServer", false, {}, {nfy(3, {"X"}, "line1\r\n<<<>>>")}),
  };

  std::string out;
  printAgentSection(out, cinfo, status, SystemInfo{}, clockAt(kJune15));
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // header + 17 fixed + 1 Conv + 1 InOut + 3 SendRec + licence + starter + 1 component
  EXPECT_EQ(lineCount(out), 26u) << out;
  for (const char* line : {
           "VALUES|Starter <<<<other_host>>>>|componentcount|0|0|0\n",
           "VALUES|CTRL  VALUES|forged|x|1|1|1|jobs_errors|0|0|0\n",
           "VALUES| |waiting_jobs|0|0|0\n",
           "VALUES|CFG|PROXY|active_sessions|0|0|0\n",
           "VALUES|Conv 1|activejobs|0|0|0\n",
           "VALUES|In Out|activejobs|0|0|0\n",
           "VALUES|Send Rec|activejobs_out|0|0|0\n",
           "COMPONENT|Starter <<<<other_host>>>>|(Ready) |0\n",
           "COMPONENT|Fax Server|(Busy) line1  <<<>>>|0\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

TEST(SectionTest, IntegersAndOneLineTexts) {
  std::string out;
  // appendInt covers the full int64 range, including kMin, whose magnitude has no positive int64
  // counterpart.
  for (const int64_t v : {int64_t{0}, int64_t{-5}, int64_t{42}, kMin, kMax}) {
    appendInt(out, v);
    out += ',';
  }
  EXPECT_EQ(out, "0,-5,42,-9223372036854775808,9223372036854775807,");
  out.clear();
  // Each CR and each LF becomes its own space, so CR LF and LF CR both become two spaces; pipes
  // and tabs pass through unchanged.
  appendOneLine(out, "a\r\nb\n\rc|d\t");
  EXPECT_EQ(out, "a  b  c|d\t");
}

// A readable expiry date, so that the licence writes no log line of its own.
SystemInfo licensed() {
  // An expiry in 2030 is readable, so any log line the tests below find comes from cutting alone.
  SystemInfo info;
  info.Data.Kelto.License.ExpiryDate = "20300101";
  return info;
}

// A byte that is not UTF-8 makes the reader decode the whole line another way:
// the field holds valid UTF-8 only, and valid text as it came.
TEST(SectionTest, OneLineTextsAreValidUtf8) {
  const std::string ue = "\xC3\xBC";               // ü
  // The replacement character is three bytes. At the bound it is dropped, and counted as a cut,
  // whenever it would go past kMaxFieldBytes.
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  // One byte short of the bound, leaving no room for a three-byte replacement; the later case with
  // three bytes of room keeps it.
  const std::string x(kMaxFieldBytes - 1, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string field;
    bool cut;
  } cases[] = {
      {"non-ASCII name", "FAX-Z" + ue + "rich", "FAX-Z" + ue + "rich", false},
      {"every length of sequence", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false},
      {"an invalid byte next to a non-ASCII name", "FAX-Z" + ue + "rich\xFF",
       "FAX-Z" + ue + "rich" + replacement, false},
      {"a lead byte without its continuation", "Z\xC3rich", "Z" + replacement + "rich", false},
      {"a cut-off sequence is one replacement", "a\xE2\x82|b", "a" + replacement + "|b", false},
      {"overlong form and surrogate", "\xC0\xAF\xED\xA0\x80",
       replacement + replacement + replacement + replacement + replacement, false},
      {"line breaks still become blanks", "\xFF\r\n" + ue, replacement + "  " + ue, false},
      {"a replacement past the bound is cut", x + "\xFF", x, true},
      {"a replacement within the bound stays", std::string(kMaxFieldBytes - 3, 'x') + "\xFF",
       std::string(kMaxFieldBytes - 3, 'x') + replacement, false},
  };
  // Invalid bytes become one replacement each, a valid but cut-off sequence becomes a single one,
  // and the overlong form and surrogate give five. sectionTextsCut is a running total that other
  // tests also advance, so each case compares before and after.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t cutBefore = sectionTextsCut();
    std::string out = "COMPONENT|";
    appendOneLine(out, c.text);
    EXPECT_EQ(out, "COMPONENT|" + c.field);
    EXPECT_EQ(sectionTextsCut() - cutBefore, c.cut ? 1u : 0u);
  }
}

// validUtf8 returning its input unchanged shows the whole section is valid UTF-8, header and
// licence lines included, not just the repaired fields.
TEST(SectionTest, ComponentLinesHoldValidUtf8Only) {
  const std::string name = "FAX-Z\xC3\xBCrich";
  ServerStatus status;
  status.Response.ComponentList.push_back(
      listed(name, true, {0}, {nfy(0, {name}, "printer \xFF offline")}));
  status.Response.ComponentList.push_back(listed(name + "\xFF", true, {2}, {}));
  std::string out;
  printAgentSection(out, CounterInfo{}, status, licensed(), clockAt(kJune15));
  EXPECT_NE(out.find("COMPONENT|" + name + "|(Error) printer \xEF\xBF\xBD offline|2\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("COMPONENT|" + name + "\xEF\xBF\xBD|(Ready)|0\n"), std::string::npos) << out;
  EXPECT_EQ(validUtf8(out), out);
}

// utf8CutLength returns the longest prefix up to the limit that splits no complete multi-byte
// sequence. Stray continuation bytes, bytes that start no sequence and lead bytes without
// continuation count as single bytes and may be cut anywhere.
TEST(SectionTest, CutsOnCharacterBoundaries) {
  // Limit 4 throughout; "\xE2\x82\xAC" is the three-byte euro sign.
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"abcd", 4},            // fits
      {"abcdef", 4},          // ASCII cut anywhere
      {"ab\xE2\x82\xAC", 2},  // euro would be split after one of its bytes
      {"a\xE2\x82\xAC"
       "b",
       4},                          // euro ends at the limit
      {"abc\xC3\xA9", 3},           // two-byte sequence split in half
      {"\xF0\x9F\x98\x80x", 4},     // four-byte sequence ends at the limit
      {"a\xF0\x9F\x98\x80", 1},     // four-byte sequence split after three bytes
      {"\x80\x80\x80\x80\x80", 4},  // stray continuation bytes only
      {"a\x80\x80\x80\x80", 4},     // stray run longer than any sequence
      {"ab\xC3\xA9\x80", 4},        // a stray byte right after a whole sequence
      {"abc\xE2", 4},               // truncated sequence before the limit stays
      {"abc\xFF\x80", 4},           // 0xFF starts no sequence
      {"abc\xE2"
       "x",
       4},  // lead byte without continuation
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8CutLength(c.text, 4), c.want) << c.text;
}

TEST(SectionTest, HugeServerTextsAreCutAndLoggedOnce) {
  TempLog logfile;
  // The 8-byte prefix ends in an LF that becomes a space. Cutting at kMaxFieldBytes then leaves
  // kMaxFieldBytes - 8 n's and drops the euro sign entirely.
  const std::string huge = "<<<x>>>\n" + std::string(kMaxFieldBytes, 'n') + "\xE2\x82\xAC";
  // The euro sign straddles the limit of this one: the cut drops its first byte too.
  const std::string straddling = std::string(kMaxFieldBytes - 1, 'o') + "\xE2\x82\xAC";
  CounterInfo cinfo;
  cinfo.Starter.Name = huge;
  cinfo.Conv.push_back(named(straddling));
  ServerStatus status;
  status.Response.ComponentList.push_back(
      listed("Fax", true, {3}, {nfy(3, {"A"}, huge + "status")}));
  std::string out;
  printAgentSection(out, cinfo, status, licensed(), clockAt(kJune15));

  const std::string cutHuge = "<<<x>>> " + std::string(kMaxFieldBytes - 8, 'n');
  EXPECT_NE(out.find("VALUES|" + cutHuge + "|componentcount|"), std::string::npos);
  EXPECT_NE(out.find("COMPONENT|" + cutHuge + "|(Ready) |0\n"), std::string::npos);
  EXPECT_NE(out.find("VALUES|" + std::string(kMaxFieldBytes - 1, 'o') + "|activejobs|"),
            std::string::npos);
  // With a lone notification the status text is a space plus the text. The space counts toward the
  // bound, so this field holds one n fewer than the starter name.
  EXPECT_NE(out.find("COMPONENT|Fax|(Busy) " + cutHuge.substr(0, cutHuge.size() - 1) + "|0\n"),
            std::string::npos);
  // No field holds kMaxFieldBytes - 7 n's, which shows that no copy of huge went past the bound.
  EXPECT_EQ(out.find(std::string(kMaxFieldBytes - 7, 'n')), std::string::npos);

  // The count of 12 covers every cut field: the starter name in its nine VALUES lines and its
  // COMPONENT line, the Conv name, and the Fax status text. All of them are reported in one line.
  EXPECT_EQ(logfile.contents(), "server texts cut to 65536 bytes in the section: 12\n");
}

// A text of exactly kMaxFieldBytes bytes fits whole, so nothing is counted and no log line is
// written.
TEST(SectionTest, ShortTextsLogNoCut) {
  TempLog logfile;
  CounterInfo cinfo;
  cinfo.Starter.Name = std::string(kMaxFieldBytes, 's');
  std::string out;
  printAgentSection(out, cinfo, ServerStatus{}, licensed(), clockAt(kJune15));
  EXPECT_NE(out.find("COMPONENT|" + cinfo.Starter.Name + "|(Ready) |0\n"), std::string::npos);
  EXPECT_EQ(logfile.contents(), "");
}

}  // namespace

}  // namespace tallowbright
