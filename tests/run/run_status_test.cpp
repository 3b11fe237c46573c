// The run-status section and the failure line: one bounded line of valid
// UTF-8 whatever the error text holds.
#include "agent/run/run_status.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace tallowbright {

namespace {

TEST(RunStatusTest, CauseIsOneBoundedLineOfValidUtf8) {
  struct Case {
    const char* name;
    std::string error;
    std::string cause;
  };
  // 297 bytes and then an invalid byte: its three-byte U+FFFD would end exactly at byte 300, but
  // the tail goes past the limit. The cut at 297 therefore leaves no room for it.
  const std::string a297(297, 'a');
  const std::string ue = "\xC3\xBC";  // ü, two bytes
  // The cut cases: 300 bytes are kept, and 301 become 297 plus "...". In the 296-byte case the
  // two-byte ü would span bytes 297 and 298, so it is dropped whole. In the 295-byte case it ends
  // at byte 297 and stays.
  const Case cases[] = {
      {"plain text stays", "auth failed", "auth failed"},
      {"a bar stays: the reader joins the fields after the second", "reason | more|end",
       "reason | more|end"},
      {"line breaks and tabs become blanks", "first\r\nsecond\tthird", "first  second third"},
      {"every control byte and DEL become blanks", std::string("a\0b\x01\x1F\x7F", 6) + "c",
       "a b   c"},
      {"non-ASCII text stays", "Z" + ue + "rich \xE2\x82\xAC", "Z" + ue + "rich \xE2\x82\xAC"},
      {"invalid bytes become U+FFFD", "CT\xC3(\xFFRL", "CT\xEF\xBF\xBD(\xEF\xBF\xBDRL"},
      {"a cut-off sequence is one U+FFFD", "end \xE2\x82", "end \xEF\xBF\xBD"},
      {"300 bytes stay whole", std::string(300, 'x'), std::string(300, 'x')},
      {"301 bytes are cut to 297 and end with ...", std::string(301, 'x'),
       std::string(297, 'x') + "..."},
      {"the cut does not split a character", std::string(296, 'a') + ue + "tail",
       std::string(296, 'a') + "..."},
      {"a character ending at the cut stays", std::string(295, 'a') + ue + "tail",
       std::string(295, 'a') + ue + "..."},
      {"the cut counts the replacement's three bytes", a297 + "\xFF" + "tail", a297 + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cause = oneLineCause(c.error);
    EXPECT_EQ(cause, c.cause);
    // Whatever the input holds, the cause fits kMaxCauseBytes.
    EXPECT_LE(cause.size(), kMaxCauseBytes);
  }
}

TEST(RunStatusTest, SectionAndLineNameTheStepAndItsStatus) {
  struct Case {
    RunStep step;
    std::string error;
    std::string section;
    std::string line;
  };
  // The section holds status|step|cause, and the line holds "prog: <step> failed: cause". A
  // trailing newline in the error becomes a blank. A prefix naming the same step is dropped, while
  // one naming another step stays as part of the cause.
  const Case cases[] = {
      {kOptionsStep, "flag provided but not defined: -x",
       "2|options|flag provided but not defined: -x",
       "prog: command line failed: flag provided but not defined: -x"},
      {kConfigurationStep, "/etc/x.cfg, line 2: unknown key \"a|b\"",
       "2|configuration|/etc/x.cfg, line 2: unknown key \"a|b\"",
       "prog: configuration failed: /etc/x.cfg, line 2: unknown key \"a|b\""},
      {kLoginStep, "auth failed\n", "2|login|auth failed ", "prog: login failed: auth failed "},
      {kSystemCounterStep, "unexpected end of JSON input",
       "3|system_counter|unexpected end of JSON input",
       "prog: SystemCounter query failed: unexpected end of JSON input"},
      // A refused query already names the step; the messages do not repeat it.
      {kServerStatusStep, "ServerStatus query failed: 503 Service Unavailable",
       "4|server_status|503 Service Unavailable",
       "prog: ServerStatus query failed: 503 Service Unavailable"},
      {kSystemInfoStep, "SystemCounter query failed: 404 Not Found",
       "5|system_info|SystemCounter query failed: 404 Not Found",
       "prog: SystemInfo query failed: SystemCounter query failed: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.name);
    EXPECT_EQ(runStatusSection(c.step, c.error),
              "<<<tallowbright_suite_run:sep(124)>>>\n" + c.section + "\n");
    EXPECT_EQ(failureLine("prog", c.step, c.error), c.line + "\n");
  }
}

// What a pipe received from `write`.
std::string written(void (*write)(int, const RunStep&), const RunStep& step) {
  // A pipe lets the writers, which take a descriptor, be read back in full.
  int fds[2];
  // Returns text that matches no expected output, so the check fails instead of reading from
  // invalid descriptors.
  if (::pipe(fds) != 0) return "pipe failed";
  write(fds[1], step);
  ::close(fds[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  ::close(fds[0]);
  return got;
}

// A run out of memory writes the same section and line as any failed step,
// with the cause that names the step, from text it takes no memory for.
TEST(RunStatusTest, OutOfMemoryEndsLookLikeEveryOtherFailure) {
  for (const RunStep* step : {&kOptionsStep, &kConfigurationStep, &kLoginStep, &kSystemCounterStep,
                              &kServerStatusStep, &kSystemInfoStep}) {
    SCOPED_TRACE(step->name);
    // The cause the out-of-memory writers must match, built here with ordinary allocating strings.
    const std::string cause = "out of memory in the " + std::string(step->text);
    EXPECT_EQ(written(writeOutOfMemorySection, *step), runStatusSection(*step, cause));
    EXPECT_EQ(written([](int fd, const RunStep& s) { writeOutOfMemoryLine(fd, "prog", s); }, *step),
              failureLine("prog", *step, cause));
  }
  // One case spelled out in full pins the exact text, not only the agreement between the two ways
  // of writing it.
  EXPECT_EQ(
      written([](int fd, const RunStep& s) { writeOutOfMemoryLine(fd, "prog", s); }, kLoginStep),
      "prog: login failed: out of memory in the login\n");
}

}  // namespace

}  // namespace tallowbright
