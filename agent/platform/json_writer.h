#pragma once
// Compact JSON writing for the request bodies.
#include <string>
#include <string_view>

// Appends `text` as a JSON string: standard escapes, "<" ">" "&" as \u003c
// \u003e \u0026, U+2028/U+2029 escaped, each invalid UTF-8 byte as \ufffd.
void appendJsonString(std::string& out, std::string_view text);
