#include "agent/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = logPath;
    savedEnabled_ = loggingenabled;
    std::string pattern = (fs::temp_directory_path() / "logger_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "agent.log";
    logPath = file_.string();
    loggingenabled = true;
  }
  void TearDown() override {
    logPath = savedPath_;
    loggingenabled = savedEnabled_;
    fs::remove_all(dir_);
  }
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void makeSparse(off_t size) {
    int fd = open(file_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }

  fs::path dir_;
  fs::path file_;
  std::string savedPath_;
  bool savedEnabled_ = false;
};

TEST_F(LoggerTest, OperandsAreJoinedByOneSpace) {
  write("");
  log("Starting");
  log("Login StatusCode: ", 200);
  log("delta", int64_t{-5});
  log("label", std::string("text"));
  log("label", "literal");
  log("  Error      :", Error{});
  log("failed:", Error{"connection refused"});
  log(std::string("no\nescaping \"here\""));
  EXPECT_EQ(contents(),
            "Starting\n"
            "Login StatusCode:  200\n"
            "delta -5\n"
            "label text\n"
            "label literal\n"
            "  Error      : <nil>\n"
            "failed: connection refused\n"
            "no\nescaping \"here\"\n");
}

TEST_F(LoggerTest, AppendsToWhatIsThere) {
  write("earlier run\n");
  log("this run");
  EXPECT_EQ(contents(), "earlier run\nthis run\n");
}

TEST_F(LoggerTest, WriterNeverCreatesTheFile) {
  log("lost");
  log("lost", int64_t{1});
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(LoggerTest, LoggingOffLeavesTheFileAlone) {
  loggingenabled = false;
  log("nothing");
  EXPECT_FALSE(fs::exists(file_));
  write("kept\n");
  log("nothing", Error{"x"});
  EXPECT_EQ(contents(), "kept\n");
}

TEST_F(LoggerTest, GuardCreatesAMissingFileEmptyUnderTheUmask) {
  mode_t old = umask(027);
  checkAndClearLog();
  umask(old);
  ASSERT_TRUE(fs::exists(file_));
  EXPECT_EQ(fs::file_size(file_), 0u);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  log("first");
  EXPECT_EQ(contents(), "first\n");
}

TEST_F(LoggerTest, GuardRunsWithLoggingOff) {
  loggingenabled = false;
  checkAndClearLog();
  EXPECT_TRUE(fs::exists(file_));
}

TEST_F(LoggerTest, GuardRemovesOnlyFilesOverTheLimit) {
  makeSparse(kLogSizeLimit);
  checkAndClearLog();
  ASSERT_TRUE(fs::exists(file_));
  EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(kLogSizeLimit));

  makeSparse(kLogSizeLimit + 1);
  checkAndClearLog();
  EXPECT_FALSE(fs::exists(file_));
  log("dropped: the file stays gone for the rest of the run");
  EXPECT_FALSE(fs::exists(file_));

  checkAndClearLog();  // the next run starts a fresh file
  log("fresh");
  EXPECT_EQ(contents(), "fresh\n");
}

TEST_F(LoggerTest, GuardLeavesASmallFileUntouched) {
  write("some lines\n");
  checkAndClearLog();
  EXPECT_EQ(contents(), "some lines\n");
}

TEST_F(LoggerTest, UnwritableDirectoryIsSilent) {
  logPath = (dir_ / "missing-dir" / "agent.log").string();
  checkAndClearLog();
  log("dropped");
  EXPECT_FALSE(fs::exists(dir_ / "missing-dir"));
}

}  // namespace
