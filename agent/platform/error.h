#pragma once
// Errors are plain message texts returned beside results; std::nullopt means none.
#include <optional>
#include <string>

using Error = std::optional<std::string>;

// A result together with an error; `value` is only meaningful when `error` is empty.
template <class T>
struct Result {
  T value{};
  Error error;
};

// The text form of an error in the log: its message, or "<nil>" for none.
inline std::string errorText(const Error& e) { return e ? *e : std::string("<nil>"); }
