/*
 * Builds what a failed run reports: the run-status section for standard output and a one-line
 * cause for standard error, both from a step and its error text. composeSection and composeLine
 * fix the layout and hand each piece to a sink. The string versions strip the step's own prefix
 * from the error and make the cause one line. The out-of-memory versions fill a fixed 1024-byte
 * stack buffer instead, so they take no heap memory. The caller then decides whether the section
 * is written and which exit status ends the run.
 */
#include "agent/run/run_status.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "agent/platform/text.h"

namespace tallowbright {

namespace {

// A failed query's own text already starts with "<step text> failed: ";
// the messages add that themselves.
std::string_view withoutStepPrefix(const RunStep& step, std::string_view error) {
  // For example, step text "login" and error "login failed: refused" leave "refused"; an error
  // without the prefix passes unchanged.
  const std::string prefix = std::string(step.text) + " failed: ";
  if (error.starts_with(prefix)) error.remove_prefix(prefix.size());
  return error;
}

using Pieces = std::initializer_list<std::string_view>;

// The one layout of the section and of the line, for a cause already made one
// line (given in pieces); `out` takes each piece in turn.
template <class Out>
void composeSection(Out& out, const RunStep& step, Pieces cause) {
  // Twelve bytes hold any 32-bit int with its sign, such as "-2147483648" (11 bytes).
  char status[12];
  const auto end = std::to_chars(status, status + sizeof status, step.status).ptr;
  for (std::string_view piece : {std::string_view(kRunStatusHeader), std::string_view("\n"),
                                 std::string_view(status, static_cast<size_t>(end - status)),
                                 std::string_view("|"), step.name, std::string_view("|")})
    out(piece);
  for (std::string_view piece : cause) out(piece);
  out("\n");
}

template <class Out>
void composeLine(Out& out, std::string_view program, const RunStep& step, Pieces cause) {
  for (std::string_view piece :
       {program, std::string_view(": "), step.text, std::string_view(" failed: ")})
    out(piece);
  for (std::string_view piece : cause) out(piece);
  out("\n");
}

// Collects pieces on the stack; what does not fit is cut off.
class StackText {
 public:
  void operator()(std::string_view piece) noexcept {
    // Clamps to the room left in the 1024 bytes; once the buffer is full, later pieces are dropped
    // whole.
    const size_t take = std::min(piece.size(), sizeof bytes_ - size_);
    std::memcpy(bytes_ + size_, piece.data(), take);
    size_ += take;
  }
  void writeTo(int fd) const noexcept {
    size_t done = 0;
    // Retries after a short write and after EINTR; a zero return or any other error ends the loop,
    // and the unwritten rest is lost.
    while (done < size_) {
      const ssize_t n = ::write(fd, bytes_ + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  char bytes_[1024];
  size_t size_ = 0;
};

}  // namespace

std::string oneLineCause(std::string_view error) {
  return oneLineText(error, kMaxCauseBytes);
}

std::string runStatusSection(const RunStep& step, std::string_view error) {
  std::string section;
  auto append = [&](std::string_view piece) { section += piece; };
  composeSection(append, step, {oneLineCause(withoutStepPrefix(step, error))});
  return section;
}

std::string failureLine(std::string_view program, const RunStep& step, std::string_view error) {
  std::string line;
  auto append = [&](std::string_view piece) { line += piece; };
  composeLine(append, program, step, {oneLineCause(withoutStepPrefix(step, error))});
  return line;
}

void writeOutOfMemorySection(int fd, const RunStep& step) noexcept {
  StackText text;
  // The cause comes from constant pieces and the step text, so nothing here allocates.
  composeSection(text, step, {kOutOfMemoryIn, " ", step.text});
  text.writeTo(fd);
}

void writeOutOfMemoryLine(int fd, std::string_view program, const RunStep& step) noexcept {
  StackText text;
  composeLine(text, program, step, {kOutOfMemoryIn, " ", step.text});
  text.writeTo(fd);
}

bool writesRunStatusSection(Caller caller) {
  return caller != Caller::SpecialAgent;
}

// For a SystemCounter failure, Hand and SpecialAgent end with 3, while CheckmkAgent ends with 0.
int failedRunExitStatus(Caller caller, const RunStep& step) {
  return caller == Caller::CheckmkAgent ? 0 : step.status;
}

}  // namespace tallowbright
