/*
 * Splits an absolute URL with libcurl's URL API into a lower-cased scheme and host, a port text,
 * and whether user information was given. The CURLU handle sits in a unique_ptr so that every
 * return frees it, and each part is copied out of curl's memory before that memory is freed.
 * parseOrigin runs parseUrl and keeps only https origins.
 */
#include "agent/platform/http_url.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <string_view>

#include "agent/platform/memory_reserve.h"
#include "agent/platform/text.h"

namespace tallowbright {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The port as typed, colon included: ":-1" in "https://h:-1/x".
std::string portText(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view auth = url.substr(scheme + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
  if (auto at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  size_t from = 0;
  // A bracketed IPv6 host holds colons of its own, so the port colon is searched for from its ']';
  // an unclosed bracket gives no port text.
  if (!auth.empty() && auth.front() == '[') {
    from = auth.find(']');
    if (from == std::string_view::npos) return {};
  }
  auto colon = auth.find(':', from);
  return colon == std::string_view::npos ? std::string() : std::string(auth.substr(colon));
}

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

Result<ParsedUrl> parseUrl(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) throwOutOfMemory();
  // CURLU_NON_SUPPORT_SCHEME lets a scheme curl cannot fetch parse too, so parseOrigin can name
  // that scheme in its error.
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_BAD_PORT_NUMBER) {
    return {{}, "invalid port \"" + portText(url) + "\" after host"};
  }
  if (rc == CURLUE_OUT_OF_MEMORY) throwOutOfMemory();
  if (rc != CURLUE_OK) return {{}, curl_url_strerror(rc)};
  ParsedUrl p;
  p.origin = {lowerAscii(urlPart(u.get(), CURLUPART_SCHEME)),
              lowerAscii(urlPart(u.get(), CURLUPART_HOST)),
              urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  p.userInfo =
      !urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty();
  return {p, std::nullopt};
}

Result<Origin> parseOrigin(const std::string& url) {
  auto parsed = parseUrl(url);
  if (parsed.error) return {{}, parsed.error};
  const Origin& o = parsed.value.origin;
  if (o.scheme != "https") {
    // Only https is followed: a redirect must not send the body in clear text.
    return {{}, "unsupported protocol scheme \"" + o.scheme + "\""};
  }
  return {o, std::nullopt};
}

}  // namespace tallowbright
