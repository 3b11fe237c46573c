#pragma once
// Points the diagnostic log at a fresh file of its own for the lifetime of one
// test, with logging on, and restores the globals afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/logger.h"

class TempLog {
 public:
  TempLog() : savedPath_(logPath), savedEnabled_(loggingenabled) {
    std::string pattern = testing::TempDir() + "agent_log_XXXXXX";
    int fd = mkstemp(pattern.data());  // the writer never creates the file itself
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    path_ = pattern;
    logPath = path_;
    loggingenabled = true;
  }
  ~TempLog() {
    logPath = savedPath_;
    loggingenabled = savedEnabled_;
    unlink(path_.c_str());
  }
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;

  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
  std::string savedPath_;
  bool savedEnabled_;
};

// Reads a file of tests/data whole.
inline std::string readTestData(const std::string& relative) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
