#include "agent/platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/temp_log.h"

namespace tallowbright {

namespace {

namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test {
 protected:
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string contents() const { return log_.contents(); }
  void makeSparse(off_t size) {
    int fd = open(file_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }

  TempLog log_{TempLog::Start::Missing};
  fs::path dir_{log_.dir()};
  fs::path file_{log_.path()};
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
  log(std::string("quotes \"and\" \\ stay"));
  EXPECT_EQ(contents(),
            "Starting\n"
            "Login StatusCode:  200\n"
            "delta -5\n"
            "label text\n"
            "label literal\n"
            "  Error      : <nil>\n"
            "failed: connection refused\n"
            "quotes \"and\" \\ stay\n");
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

TEST_F(LoggerTest, GuardCreatesAMissingFileEmptyWithMode0640UnderTheUmask) {
  const struct {
    mode_t umask;
    unsigned mode;
  } cases[] = {{0, 0640}, {022, 0640}, {027, 0640}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    fs::remove(file_);
    mode_t old = umask(c.umask);
    checkAndClearLog();
    umask(old);
    ASSERT_TRUE(fs::exists(file_));
    EXPECT_EQ(fs::file_size(file_), 0u);
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    log("first");
    EXPECT_EQ(contents(), "first\n");
  }
}

TEST_F(LoggerTest, ExistingFileKeepsItsMode) {
  write("kept\n");
  ASSERT_EQ(chmod(file_.c_str(), 0644), 0);
  mode_t old = umask(0);
  checkAndClearLog();
  log("more");
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(contents(), "kept\nmore\n");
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

// A file the run was pointed at may be anyone's (a system log, say): over the
// limit it is kept whole, the run does not log to it, and the guard says so.
TEST_F(LoggerTest, GuardKeepsAFileItMayNotRemove) {
  const struct {
    int64_t size;
    bool stopped;
  } cases[] = {{kLogSizeLimit, false}, {kLogSizeLimit + 1, true}, {kLogSizeLimit * 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    loggingenabled = true;
    makeSparse(c.size);
    Error said = checkAndClearLog(false);
    ASSERT_TRUE(fs::exists(file_));
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(c.size));
    log("line");
    EXPECT_EQ(fs::file_size(file_), static_cast<uintmax_t>(c.size + (c.stopped ? 0 : 5)));
    EXPECT_EQ(loggingenabled, !c.stopped);
    if (c.stopped) {
      EXPECT_EQ(said, "log file \"" + file_.string() +
                          "\" is over 67108864 bytes: kept as it is, "
                          "and this run does not log");
    } else {
      EXPECT_EQ(said, std::nullopt);
    }
  }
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

// Server text can hold line breaks and other control bytes; written as they
// are, a reply could add a line of its own to the log, such as a fake "auth
// failed", or move the cursor of a terminal that shows the log to hide one.
TEST_F(LoggerTest, ControlBytesInOperandsAreEscaped) {
  const struct {
    std::function<void()> write;
    std::string line;
  } cases[] = {
      {[] { log("err\nauth failed"); }, "err\\nauth failed"},
      {[] { log("a\r\nb\n\rc"); }, "a\\r\\nb\\n\\rc"},
      {[] { log("\n"); }, "\\n"},
      {[] { log("Status:", "200 OK\r\nLogin StatusCode:  200"); },
       "Status: 200 OK\\r\\nLogin StatusCode:  200"},
      {[] { log("label\n", "value"); }, "label\\n value"},
      {[] { log("failed:", Error{"bad reply\nauth failed"}); }, "failed: bad reply\\nauth failed"},
      {[] { log("Undecodable list value", std::string("[1,\n2]")); },
       "Undecodable list value [1,\\n2]"},
      {[] { log("tab\ttab", "and \\n as typed"); }, "tab\\ttab and \\n as typed"},
      {[] { log("500 Store\x1b[1A\x1b[2K", std::string("\v\f\b\x07\x7f\0.", 7)); },
       "500 Store\\x1b[1A\\x1b[2K \\x0b\\x0c\\x08\\x07\\x7f\\x00."},
      // The C1 controls as UTF-8 (CSI among them); other characters as they are.
      {[] {
         log("a\xC2\x9B"
             "2Kb\xC2\x85",
             "\xC2\xA0\xC3\xA9\xE2\x82\xAC");
       },
       "a\\u009b2Kb\\u0085 \xC2\xA0\xC3\xA9\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    write("");
    c.write();
    EXPECT_EQ(contents(), c.line + "\n");
  }
}

TEST_F(LoggerTest, VerbatimTextKeepsItsLineBreaks) {
  write("");
  logVerbatim("{\n  \"a\": 1\r\n}");
  EXPECT_EQ(contents(), "{\n  \"a\": 1\r\n}\n");
  loggingenabled = false;
  logVerbatim("dropped");
  EXPECT_EQ(contents(), "{\n  \"a\": 1\r\n}\n");
}

// A FIFO in the log's place must not hold up the run, with or without a
// reader; the guard leaves it where it is and nothing is written into it.
TEST_F(LoggerTest, FifoInPlaceOfTheLogIsNeverWritten) {
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  checkAndClearLog();
  log("no reader");
  int reader = open(file_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  log("with a reader");
  logVerbatim("verbatim");
  char buffer[64];
  EXPECT_EQ(read(reader, buffer, sizeof buffer), 0);  // no writer ever came
  close(reader);
  struct stat st {};
  ASSERT_EQ(lstat(file_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(LoggerTest, LinkToARegularFileIsFollowed) {
  fs::path target = dir_ / "elsewhere.log";
  std::ofstream(target) << "old\n";
  fs::create_symlink(target, file_);
  checkAndClearLog();
  log("through the link");
  std::ifstream in(target);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "old\nthrough the link\n");
  EXPECT_TRUE(fs::is_symlink(file_));
}

// The administrator's link stays: the guard removes the big file it points
// to, and the next run's guard makes it again through the link.
TEST_F(LoggerTest, GuardActsOnTheFileALinkPointsTo) {
  fs::path target = dir_ / "elsewhere.log";
  fs::create_symlink(target, file_);
  {
    int fd = open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kLogSizeLimit + 1), 0);
    close(fd);
  }
  checkAndClearLog();
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_FALSE(fs::exists(target));
  log("dropped");
  EXPECT_FALSE(fs::exists(target));

  checkAndClearLog();  // the next run
  log("fresh");
  EXPECT_TRUE(fs::is_symlink(file_));
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(contents(), "fresh\n");
}

TEST_F(LoggerTest, GuardAndWriterLeaveOtherKindsAlone) {
  fs::create_directory(file_);
  checkAndClearLog();
  log("dropped");
  EXPECT_TRUE(fs::is_directory(file_));
  fs::remove(file_);
  fs::create_symlink("/dev/null", file_);
  checkAndClearLog();
  log("dropped");
  EXPECT_TRUE(fs::is_symlink(file_));
}

}  // namespace

}  // namespace tallowbright
