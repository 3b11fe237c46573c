#pragma once
// Field writing shared by every line of the agent section.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/platform/text.h"  // utf8CutLength, validUtf8

namespace tallowbright {

// The longest server text written as one field. No real name or status text
// comes near it; the bound keeps one huge text from multiplying into a huge
// section (the starter's name alone is written on ten lines).
inline constexpr size_t kMaxFieldBytes = 65536;

// Appends `v` in signed decimal: "-" for negative values, no plus, no padding.
void appendInt(std::string& out, int64_t v);

// Appends a text received from the server as one field of the current line,
// cut to kMaxFieldBytes. Each carriage return or line feed becomes one space:
// a line break would start a new line of agent output, so whoever controls the
// text could forge lines, sections or piggyback data for other hosts. Bytes
// that are not UTF-8 become U+FFFD: one of them would make the reader decode
// the whole line another way and rename a component with a non-ASCII name.
// Valid text and "|" are written unchanged.
void appendOneLine(std::string& out, std::string_view text);

// How many texts appendOneLine has cut in this process; the section compares
// it before and after to log a cut once per run.
size_t sectionTextsCut();

}  // namespace tallowbright
