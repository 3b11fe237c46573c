#pragma once
// Runs a program (the agent) as a child process for end-to-end tests: captures
// standard output and standard error, and kills it when it runs too long, so
// that a hanging child never blocks the test run.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gk {

struct ProcessResult {
  bool started = false;   // false: the program could not be started (see out/err)
  int exitStatus = -1;    // the exit status, -1 when killed by a signal
  int termSignal = 0;     // the signal that ended it, 0 when it exited
  bool timedOut = false;  // killed by the harness after the time limit
  std::string out;        // everything written to standard output
  std::string err;        // everything written to standard error
  std::chrono::milliseconds elapsed{0};
};

struct ProcessOptions {
  // Variables set (or replaced) in the child's environment, inherited otherwise.
  std::vector<std::pair<std::string, std::string>> setEnv;
  // Variables removed from the child's environment.
  std::vector<std::string> unsetEnv;
  std::chrono::milliseconds timeout{90000};
  // Called on the calling thread with each piece of standard output as it
  // arrives, for tests that watch the output while the child still runs.
  std::function<void(std::string_view)> onStdout;
  // Called on the calling thread with the child's process id once it runs,
  // before any of its output is read: for tests that look at the running
  // child or signal it. It must not wait for the child's end.
  std::function<void(pid_t)> onStarted;
};

// Runs program with argv[0] = program and the given arguments; waits for its end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Keeps a copy of a file (or notes its absence) and puts it back on destruction:
// for the agent's fixed paths (the log file, the gatekeeper configuration file),
// so that a test leaves none of its files to the next one in the same process.
// (The end-to-end tests' fixed paths are private to their process already.)
class SavedFile {
 public:
  explicit SavedFile(std::string path);
  ~SavedFile();
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  const std::string& path() const { return path_; }
  // Removes the file now (it is restored later all the same).
  void remove() const;
  // Replaces the file's contents now, making its directory when needed.
  bool write(const std::string& contents) const;
  // The file's current contents; empty when it is missing.
  std::string read() const;
  bool exists() const;

 private:
  std::string path_;
  bool existed_ = false;
  std::string contents_;
  unsigned mode_ = 0644;
};

}  // namespace gk
