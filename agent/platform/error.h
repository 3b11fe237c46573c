#pragma once
// Errors are values returned beside results: none, or a message together with
// the kind of failure a caller may act on.
// An Error reads like an optional message: `if (err)`, `*err`, `err->size()`,
// `return std::nullopt;` for none, `return "text";` for one of kind Other.
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace tallowbright {

enum class ErrorKind {
  Other,             // nothing a caller treats apart
  NotFound,          // the file (or other named thing) does not exist
  DeadlineExceeded,  // the run's deadline, or a bound of time, ended the step
};

class Error {
 public:
  Error() = default;
  Error(std::nullopt_t) {}
  Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : failed_(true), kind_(kind), message_(std::move(message)) {}
  Error(const char* message) : Error(std::string(message)) {}

  static Error notFound(std::string message) { return {std::move(message), ErrorKind::NotFound}; }
  static Error deadlineExceeded(std::string message) {
    return {std::move(message), ErrorKind::DeadlineExceeded};
  }

  explicit operator bool() const { return failed_; }
  bool has_value() const { return failed_; }

  // The kind of a failure; an absent error has none of the kinds below.
  ErrorKind kind() const { return kind_; }
  bool isNotFound() const { return failed_ && kind_ == ErrorKind::NotFound; }
  bool isDeadlineExceeded() const { return failed_ && kind_ == ErrorKind::DeadlineExceeded; }

  // What names the reason for a reader of the outcome: the message, unless a
  // failure underneath it was given. A login that got no reply fails on the
  // empty body, but the reason is the connection's.
  const std::string& cause() const { return cause_ ? *cause_ : message_; }
  Error withCause(std::string underlying) && {
    cause_ = std::move(underlying);
    return std::move(*this);
  }

  // The message; empty when there is no error.
  const std::string& operator*() const { return message_; }
  std::string& operator*() { return message_; }
  const std::string* operator->() const { return &message_; }
  std::string value_or(std::string none) const { return failed_ ? message_ : std::move(none); }

  // The same message, or both none. The kind is asked for on its own, so that
  // a text compares equal to an error whatever its kind.
  friend bool operator==(const Error& a, const Error& b) {
    return a.failed_ == b.failed_ && a.message_ == b.message_;
  }

 private:
  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::Other;
  std::string message_;
  std::optional<std::string> cause_;
};

// A result together with an error. Once `error` is set, `value` means nothing
// and is not read: what to do instead is the caller's decision.
template <class T>
struct Result {
  T value{};
  Error error;
};

// The text form of an error in the log: its message, or "<nil>" for none.
inline std::string errorText(const Error& e) {
  return e ? *e : std::string("<nil>");
}

// For the messages of failed test expectations.
inline std::ostream& operator<<(std::ostream& os, const Error& e) {
  return os << errorText(e);
}

}  // namespace tallowbright
