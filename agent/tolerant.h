#pragma once
// Decoders of the list members that the server sends either as a JSON array or
// as a single value or object standing for a list of one. Each takes the raw
// text of one member value (from its first to its last character) and the list
// to fill, and returns an error or none; on an error the list is left as it
// was. Inside a reply the record reader hands the same value to the same rules
// while it reads (readValue in record_reader.h), its raw text being its span.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/models.h"
#include "agent/platform/error.h"

// intarray: "[" starts a list of integers (null elements give 0); any other
// first character is one integer (null gives the list [0]).
Error unmarshalJSON(std::string_view data, intarray& a);
// stringarray: a string gives a list of one, "[" a list of strings (null
// elements give ""); any other value leaves the list alone without an error.
Error unmarshalJSON(std::string_view data, stringarray& a);
// The record lists: through unmarshalObjectArray.
Error unmarshalJSON(std::string_view data, ComponentArray& a);
Error unmarshalJSON(std::string_view data, SendRecArray& a);
Error unmarshalJSON(std::string_view data, NfyCompArray& a);

// unmarshalUnion, and on its error one diagnostic log line holding the raw
// text. Standard output is left alone: it carries the agent section only.
Error unmarshalObjectArray(std::string_view data, ComponentArray& array);
Error unmarshalObjectArray(std::string_view data, SendRecArray& array);
Error unmarshalObjectArray(std::string_view data, NfyCompArray& array);

// An array is read into the list, an object as a list of one; null, a number,
// a boolean or a string give "union does not contain null" (number, bool,
// string). A failing element gives the reader's or the inner decoder's error.
Error unmarshalUnion(std::string_view data, ComponentArray& pa);
Error unmarshalUnion(std::string_view data, SendRecArray& pa);
Error unmarshalUnion(std::string_view data, NfyCompArray& pa);

// "[" + objdata + "]", nothing else added.
std::string jsonObjectToArray(std::string_view objdata);

// Line label of the diagnostic log for a record list value that did not read.
inline constexpr const char* kUndecodableListLabel = "Undecodable list value:";
