#include "agent/section_text.h"

#include <charconv>

namespace {

size_t textsCut = 0;

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length a lead byte announces; 1 for bytes that cannot start a sequence.
size_t sequenceLength(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

}  // namespace

void appendInt(std::string& out, int64_t v) {
  char buf[24];  // 19 digits and a sign fit
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

size_t utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // Only a sequence that starts at most three bytes before the limit can be
  // split by it; further back, continuation bytes are stray ones.
  for (size_t back = 0; back < 4 && back <= limit; ++back) {
    const size_t at = limit - back;
    const auto b = static_cast<unsigned char>(text[at]);
    if (isContinuation(b)) continue;
    if (back == 0) return limit;  // the limit falls before a character of its own
    return at + sequenceLength(b) > limit ? at : limit;
  }
  return limit;
}

void appendOneLine(std::string& out, std::string_view text) {
  const size_t keep = utf8CutLength(text, kMaxFieldBytes);
  if (keep < text.size()) {
    ++textsCut;
    text = text.substr(0, keep);
  }
  for (const char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
}

size_t sectionTextsCut() {
  return textsCut;
}
