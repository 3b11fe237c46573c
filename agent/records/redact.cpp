#include "agent/records/redact.h"

#include "agent/platform/json_reader.h"
#include "agent/platform/text.h"

namespace tallowbright {

// The decoder takes the secret keys in other letter cases too, so they are
// recognised the same way here.
bool isSecretKey(std::string_view key) {
  return equalsFolded(key, "sessionToken") || equalsFolded(key, "LicenseKey");
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// End of the string starting with the quote at s[i]: past its closing quote.
// A JSON string never holds a raw line break, so in a body that is not JSON an
// unclosed string ends there (or at the end of the body) and the scan goes on.
size_t stringEnd(std::string_view s, size_t i) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\n' || c == '\r') return i;
    if (c == '\\' && i + 1 < s.size() && s[i + 1] != '\n' && s[i + 1] != '\r') {
      i += 2;
    } else {
      ++i;
    }
  }
  return s.size();
}

// End of the value starting at s[v]: a string, a whole object or array (or
// what there is of it), or any other token up to the next separator.
size_t valueEnd(std::string_view s, size_t v) {
  char c = s[v];
  if (c == '"') return stringEnd(s, v);
  if (c == '{' || c == '[') {
    size_t depth = 0;
    size_t i = v;
    while (i < s.size()) {
      char d = s[i];
      if (d == '"') {
        i = stringEnd(s, i);
        continue;
      }
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return s.size();
  }
  size_t i = v;
  while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

}  // namespace

// A scanner of its own rather than the tokenizer: it must also blank what it
// can in a body that is not JSON.
// One scan over the tokens serves valid JSON exactly (a string followed by a
// colon is a member key) and an HTML page or a cut-off body as far as it goes.
std::string redactReplyBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  std::string scratch;
  size_t copied = 0;
  size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '"') {
      i = body.find('"', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    size_t keyEnd = stringEnd(body, i);
    size_t colon = skipSpace(body, keyEnd);
    bool closed = keyEnd >= i + 2 && body[keyEnd - 1] == '"';
    if (closed && colon < body.size() && body[colon] == ':') {
      std::string_view key = body.substr(i + 1, keyEnd - i - 2);
      if (key.find('\\') != std::string_view::npos) {
        scratch.clear();
        appendUnescaped(scratch, key);
        key = scratch;
      }
      if (isSecretKey(key)) {
        size_t v = skipSpace(body, colon + 1);
        size_t e = v < body.size() ? valueEnd(body, v) : v;
        if (e > v) {
          out.append(body.substr(copied, v - copied));
          out += "\"\"";
          copied = e;
          i = e;
          continue;
        }
      }
    }
    i = keyEnd;
  }
  out.append(body.substr(copied));
  return out;
}

// Only the part that is kept is redacted: a secret value that runs past the
// cut is blanked to the end of that part, as in a cut-off body.
std::string rawValueForLog(std::string_view raw) {
  return cutForLog(raw, redactReplyBody);
}

}  // namespace tallowbright
