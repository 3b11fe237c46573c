#pragma once
// The status text of an HTTP reply: its code and reason phrase.
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowbright {

// The status text of a reply, "200 OK": on HTTP/1.x the code and reason phrase
// of the status line ("HTTP/1.1 200 OK"), the standard phrase when the line has
// none; HTTP/2 carries no phrase, so always the standard one.
std::string replyStatusText(int64_t code, bool http1, std::string_view statusLine);

// The standard reason phrase of an HTTP status code, "" when it has none.
std::string_view statusReason(int64_t code);

}  // namespace tallowbright
