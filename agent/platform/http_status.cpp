/*
 * Turns a reply's status code and, on HTTP/1.x, its status line into the text handed to the log.
 * statusReason finds the standard phrase by binary search over a table sorted by code.
 * replyStatusText uses the phrase from the received line when the line has one, and otherwise
 * falls back to the code plus the standard phrase.
 */
#include "agent/platform/http_status.h"

#include <algorithm>
#include <iterator>

namespace tallowbright {

namespace {

struct Reason {
  int64_t code;
  std::string_view phrase;
};

// The standard phrases, ordered by code.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
// The binary search in statusReason depends on this order, so a row added out of place fails the
// build instead of silently going unfound.
static_assert(std::is_sorted(std::begin(kReasons), std::end(kReasons),
                             [](const Reason& a, const Reason& b) { return a.code < b.code; }));

}  // namespace

std::string_view statusReason(int64_t code) {
  // This yields the first row whose code is at least the one asked for. For 306, which is not in
  // the table, it lands on 307, and the equality check then returns an empty phrase.
  auto it = std::lower_bound(std::begin(kReasons), std::end(kReasons), code,
                             [](const Reason& r, int64_t c) { return r.code < c; });
  return it != std::end(kReasons) && it->code == code ? it->phrase : std::string_view();
}

std::string replyStatusText(int64_t code, bool http1, std::string_view statusLine) {
  std::string standard = std::to_string(code);
  // Appended in place: no temporary, and GCC 12 at -O3 misreads the
  // temporary's concatenation as an overlapping copy (-Wrestrict).
  if (auto reason = statusReason(code); !reason.empty()) {
    standard += ' ';
    standard += reason;
  }
  if (!http1) return standard;
  auto sp = statusLine.find(' ');
  if (sp == std::string_view::npos) return standard;
  // For "HTTP/1.1 404 Not Found", rest is "404 Not Found". The loop below skips any extra blanks
  // after the protocol.
  std::string_view rest = statusLine.substr(sp + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  auto codeEnd = rest.find(' ');
  // A line such as "HTTP/1.1 200" or "HTTP/1.1 200   " has nothing after the code but blanks, so
  // the standard text is used instead.
  if (codeEnd == std::string_view::npos ||
      rest.find_first_not_of(' ', codeEnd) == std::string_view::npos) {
    return standard;
  }
  // This is the code and phrase exactly as received. The code text here is not compared with the
  // code argument.
  return std::string(rest);
}

}  // namespace tallowbright
