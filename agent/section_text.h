#pragma once
// Field writing shared by every line of the agent section.
#include <cstdint>
#include <string>
#include <string_view>

// Appends `v` in signed decimal: "-" for negative values, no plus, no padding.
void appendInt(std::string& out, int64_t v);

// Appends a text received from the server as one field of the current line.
// Each carriage return or line feed becomes one space: a line break would start
// a new line of agent output, so whoever controls the text could forge lines,
// sections or piggyback data for other hosts. "|" is written unchanged.
void appendOneLine(std::string& out, std::string_view text);
