/*
 * Checks the block logResponse writes into the log: a Response Info header, seven labelled lines
 * with aligned colons, and the body on a line of its own that starts with a blank. TempLog
 * captures the log so each test can read its lines back. Session tokens in the body are blanked,
 * Time comes from the monotonic readings of sent and received, and line breaks from the reply are
 * written as \r and \n escapes, so the block always stays nine lines.
 */
#include "agent/session/log_response.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent/platform/log.h"
#include "tests/temp_log.h"

namespace tallowbright {

namespace {

class LogResponseTest : public ::testing::Test {
 protected:
  // Reads back what the code under test wrote to the log held by log_.
  std::vector<std::string> lines() const { return log_.lines(); }

  TempLog log_;
};

HttpReply sampleReply() {
  HttpReply r;
  r.statusCode = 200;
  r.status = "200 OK";
  r.proto = "HTTP/1.1";
  // The token appears both nested under info and at the top level, and the expected line shows
  // both blanked.
  r.body = R"({"success":true,"info":{"sessionToken":"tok-9"},"sessionToken":"tok-9","n":1})";
  // The second value is the monotonic reading: 3500000000 − 2000000000 ns gives the Time of 1.5s.
  r.sent = {1700000000000000000, 2000000000};
  r.received = {1700000001500000000, 3500000000};
  return r;
}

TEST_F(LogResponseTest, WritesTheEightLineBlock) {
  HttpReply r = sampleReply();
  logResponse(r);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Response Info:",
                         "  Error      : <nil>",
                         "  Status Code: 200",
                         "  Status     : 200 OK",
                         "  Proto      : HTTP/1.1",
                         "  Time       : 1.5s",
                         "  Received At: " + formatTimePoint(r.received),
                         "  Body       :",
                         R"( {"success":true,"info":{"sessionToken":""},"sessionToken":"","n":1})",
                     }));
}

TEST_F(LogResponseTest, ShowsAnEmptyBodyAndAShortTime) {
  HttpReply r = sampleReply();
  r.statusCode = 204;
  r.status = "204 No Content";
  r.body.clear();
  // Only the monotonic reading changes, and 12500 ns later is shown as 12.5µs.
  r.received.mono_ns = *r.sent.mono_ns + 12500;
  logResponse(r);
  auto l = lines();
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[1], "  Error      : <nil>");
  EXPECT_EQ(l[2], "  Status Code: 204");
  EXPECT_EQ(l[5], "  Time       : 12.5µs");
  // An empty body still gets its line, which holds only the leading blank.
  EXPECT_EQ(l[8], " ");
}

TEST_F(LogResponseTest, ColonsStandInTheFourteenthColumn) {
  logResponse(sampleReply());
  auto l = lines();
  ASSERT_EQ(l.size(), 9u);
  // Two blanks and an eleven-character label put every colon at index 13.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(l[i].find(':'), 13u) << l[i];
}

// The block is written without -debug too: no text of the reply, the body
// included, may start a line of its own.
TEST_F(LogResponseTest, LineBreaksFromTheReplyAreEscaped) {
  HttpReply r = sampleReply();
  r.status = "200 OK\r\nauth failed";
  r.proto = "HTTP/1.1\n";
  r.body = "{\"success\":true,\r\n\"sessionToken\":\"tok-9\"}\nauth failed";
  logResponse(r);
  auto l = lines();
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[3], "  Status     : 200 OK\\r\\nauth failed");
  EXPECT_EQ(l[4], "  Proto      : HTTP/1.1\\n");
  EXPECT_EQ(l[7], "  Body       :");
  EXPECT_EQ(l[8], R"( {"success":true,\r\n"sessionToken":""}\nauth failed)");
}

}  // namespace

}  // namespace tallowbright
