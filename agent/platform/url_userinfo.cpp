#include "agent/platform/url_userinfo.h"

namespace tallowbright {

namespace {

// The user information of a URL as written, scheme or not ("user:pw@proxy:3128"
// is a proxy too); empty when it has none.
std::string_view userInfoOf(std::string_view url) {
  size_t scheme = url.find("://");
  size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < from) return {};
  return url.substr(from, at - from);
}

// Replaces each "<userInfo>@" in `text`: a URL quoted in an error keeps the
// '@' after its user information, and a short user name elsewhere in the text
// is no secret.
void replaceUserInfo(std::string& text, std::string_view userInfo) {
  if (userInfo.empty()) return;
  const std::string what = std::string(userInfo) + '@';
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + kRedactedUserInfo.size() + 1)) {
    text.replace(at, userInfo.size(), kRedactedUserInfo);
  }
}

bool isSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where the authority that starts at `from` ends: at the path, query or
// fragment, and at the closing quote of a quoted URL or else at a blank.
size_t authorityEnd(std::string_view text, size_t from, char quote) {
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (c == '/' || c == '?' || c == '#' || c == '\\') return i;
    if (quote != '\0' ? c == quote : (c == ' ' || c == '\t' || c == '\n' || c == '\r')) return i;
  }
  return text.size();
}

void redactSchemeUrls(std::string& text) {
  for (size_t mark = text.find("://"); mark != std::string::npos; mark = text.find("://", mark)) {
    size_t start = mark;
    while (start > 0 && isSchemeChar(text[start - 1])) --start;
    const char before = start > 0 ? text[start - 1] : '\0';
    const char quote = before == '\'' || before == '"' ? before : '\0';
    const size_t from = mark + 3;
    const size_t end = authorityEnd(text, from, quote);
    const size_t at = std::string_view(text).substr(from, end - from).rfind('@');
    if (at != std::string_view::npos &&
        std::string_view(text).substr(from, at) != kRedactedUserInfo) {
      text.replace(from, at, kRedactedUserInfo);
    }
    mark = from;
  }
}

}  // namespace

std::string redactUserInfo(std::string_view text, const std::vector<std::string_view>& known) {
  std::string out(text);
  for (std::string_view url : known) replaceUserInfo(out, userInfoOf(url));
  redactSchemeUrls(out);
  return out;
}

}  // namespace tallowbright
