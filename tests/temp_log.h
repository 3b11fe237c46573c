#pragma once
// Points the diagnostic log at a file of its own, in a fresh directory, for
// the lifetime of one test, with logging on, and restores the globals
// afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/platform/log.h"

namespace tallowbright {

// Keeps the log globals and puts them back: also for tests whose code under
// test points the log elsewhere itself.
class SavedLogGlobals {
 public:
  SavedLogGlobals() : path_(logPath), enabled_(loggingenabled) {}
  ~SavedLogGlobals() {
    logPath = path_;
    loggingenabled = enabled_;
  }
  SavedLogGlobals(const SavedLogGlobals&) = delete;
  SavedLogGlobals& operator=(const SavedLogGlobals&) = delete;

 private:
  std::string path_;
  bool enabled_;
};

class TempLog {
 public:
  // Empty: the file exists (the writer appends but never creates it).
  // Missing: only its directory exists.
  enum class Start { Empty, Missing };

  explicit TempLog(Start start = Start::Empty) {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent_log_XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/agent.log";
    if (start == Start::Empty) clear();
    logPath = path_;
    loggingenabled = true;
  }
  ~TempLog() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> lines() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Empties the file (creating it when missing).
  void clear() const { std::ofstream(path_, std::ios::binary | std::ios::trunc).flush(); }

 private:
  SavedLogGlobals saved_;
  std::string dir_;
  std::string path_;
};

// Reads a file of tests/data whole.
inline std::string readTestData(const std::string& relative) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tallowbright
