#pragma once
// Text routines shared by every unit: UTF-8 decoding and encoding, ASCII letter case, and
// the escaped forms of a text for a JSON body, a message and a log line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowbright {

// One character decoded from the front of a text.
struct Utf8Char {
  int32_t rune = -1;  // the code point, or -1 when the text does not start with a valid sequence
  size_t size = 0;    // bytes taken; for an invalid start, the bytes of its maximal subpart (>= 1)
};

// Decodes the well-formed UTF-8 sequence at the start of `s` (not empty).
// Overlong forms, encoded surrogates and code points past U+10FFFF are
// invalid. For an invalid start, `size` covers the lead byte and the
// continuation bytes that still fitted it (Unicode's "maximal subpart"), so
// that a cut-off sequence counts as one fault.
Utf8Char decodeUtf8(std::string_view s);

// The number of bytes a sequence starting with `lead` announces: 2 to 4 for
// the lead bytes of valid sequences, 1 for every other byte.
size_t utf8LeadLength(unsigned char lead);

// Appends code point `cp` (at most U+10FFFF) encoded in UTF-8. Inline: the
// JSON reader calls it for every escape it decodes.
inline void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `text` with each maximal subpart of an invalid UTF-8 sequence replaced by
// U+FFFD; valid text comes back unchanged.
std::string validUtf8(std::string_view text);

// The length of `text` cut to at most `limit` bytes without splitting a UTF-8
// sequence: a lead byte whose sequence would run past the limit is dropped with
// its continuation bytes. Bytes that belong to no valid sequence (stray
// continuation bytes, invalid lead bytes) count as characters of their own.
size_t utf8CutLength(std::string_view text, size_t limit);

// `text` made one line of at most `maxBytes` (not below 3): valid UTF-8
// (invalid bytes as U+FFFD), each control byte and DEL as a blank, and a
// longer text cut at a character boundary and ended with "...".
std::string oneLineText(std::string_view text, size_t maxBytes);

// ASCII letters to lower case; every other byte as it is.
char asciiLower(char c);
std::string lowerAscii(std::string_view text);

// Whether `text` equals `asciiName` without regard to letter case, by simple
// case folding: besides the ASCII letters, U+212A KELVIN SIGN matches 'k' and
// U+017F LATIN SMALL LETTER LONG S matches 's'.
bool equalsFolded(std::string_view text, std::string_view asciiName);

// Appends `text` as a JSON string: standard escapes, "<" ">" "&" as \u003c
// \u003e \u0026, U+2028/U+2029 escaped, each invalid UTF-8 byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// The value between double quotes, with backslash escapes for the quote, the
// backslash and every character that is not printable (bytes that are not
// UTF-8 as \xNN): the form option and configuration errors quote values in.
std::string quoteText(std::string_view text);

// Whether escapeLogText also escapes the double quote and the backslash: a
// text it puts between quotes must not end them early.
enum class LogQuotes { AsTheyAre, Escaped };

// A log operand's form: line feed, carriage return and tab written as \n \r
// \t, every other control byte as \xNN and the C1 controls (U+0080 to
// U+009F) as \u00NN, so that text from a server can neither forge a line of
// its own nor move the cursor of a terminal showing the log; with
// LogQuotes::Escaped also the quote and the backslash as \" and \\. Every
// other byte as it is. Its own output comes back unchanged.
std::string escapeLogText(std::string_view text, LogQuotes quotes = LogQuotes::AsTheyAre);

// A text between double quotes for one log line: escapeLogText's form with
// the quote and the backslash escaped.
std::string quoteForLog(std::string_view text);

// A value inside a log line is cut after this many bytes.
inline constexpr size_t kLogValueLimit = 4096;

// A value's form inside a log line: `form` of its first kLogValueLimit bytes
// and, when it is longer, "... (N bytes)" naming its full length.
std::string cutForLog(std::string_view value, std::string (*form)(std::string_view));

}  // namespace tallowbright
