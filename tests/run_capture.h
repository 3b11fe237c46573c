#pragma once
// Runs the agent in process with its standard output and standard error
// caught in memory files, which never fill up the way a pipe does.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/run/run.h"

namespace tallowbright {

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string readBackAndClose(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// `args` without the invocation name. A section going elsewhere (context.outFd
// already set to a descriptor of the test's) leaves `out` empty.
inline RunOutput runCaptured(std::vector<std::string> args, RunContext context,
                             bool catchOutput = true) {
  args.insert(args.begin(), "./tallowbright_suite_agent");
  int out = memfd_create("run-out", MFD_CLOEXEC);
  int err = memfd_create("run-err", MFD_CLOEXEC);
  if (catchOutput) context.outFd = out;
  context.errFd = err;
  RunOutput r;
  r.status = runWithArguments(args, context);
  r.out = readBackAndClose(out);
  r.err = readBackAndClose(err);
  return r;
}

}  // namespace tallowbright
