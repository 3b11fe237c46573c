#include "agent/platform/local_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/gatekeeper/test_ca.h"

namespace tallowbright {

namespace {

// What the path of a case is: made inside a fresh directory, or a fixed path.
using Make = std::function<std::string(const std::string& dir)>;

Make fileWith(std::string contents) {
  return [contents](const std::string& dir) {
    std::string path = dir + "/file";
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  };
}

Make fifo() {
  return [](const std::string& dir) {
    std::string path = dir + "/fifo";
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  };
}

Make linkTo(Make target) {
  return [target](const std::string& dir) {
    std::string path = dir + "/link";
    EXPECT_EQ(symlink(target(dir).c_str(), path.c_str()), 0);
    return path;
  };
}

Make fixed(std::string path) {
  return [path](const std::string&) { return path; };
}

struct ReadCase {
  const char* name;
  Make make;
  size_t limit;
  std::string value;  // when `error` is empty
  std::string error;  // a part of the reason
};

// The read gave the case's text, or failed with its error and no text.
void expectOutcome(const ReadCase& c, const Result<std::string>& r) {
  if (c.error.empty()) {
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.value, c.value);
  } else {
    ASSERT_TRUE(r.error.has_value());
    EXPECT_NE(r.error->find(c.error), std::string::npos) << *r.error;
    EXPECT_EQ(r.value, "");
  }
}

TEST(LocalFileTest, ReadsOnlyRegularFilesWithinTheBound) {
  const std::vector<ReadCase> cases = {
      {"small file", fileWith("{\"a\":1}\n"), 64, "{\"a\":1}\n", ""},
      {"empty file", fileWith(""), 64, "", ""},
      {"exactly the bound", fileWith(std::string(64, 'x')), 64, std::string(64, 'x'), ""},
      {"one byte over", fileWith(std::string(65, 'x')), 64, "", "larger than 64 bytes"},
      {"link to a regular file", linkTo(fileWith("via link")), 64, "via link", ""},
      {"FIFO without a writer", fifo(), 64, "", "not a regular file but a FIFO"},
      {"/dev/zero", fixed("/dev/zero"), 64, "", "not a regular file but a character device"},
      {"link to /dev/zero", linkTo(fixed("/dev/zero")), 64, "",
       "not a regular file but a character device"},
      {"directory", [](const std::string& dir) { return dir; }, 64, "", "Is a directory"},
      {"missing", fixed("/nonexistent/agent-test"), 64, "", "No such file or directory"},
      // Files of /proc say they are empty: only the read itself can bound them.
      {"size that lies", fixed("/proc/self/maps"), 16, "", "larger than 16 bytes"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir dir("local-file");
    Result<std::string> r = readRegularFile(c.make(dir.path()), c.limit);
    expectOutcome(c, r);
  }
}

// Callers take a missing file for an empty setting, and every other failure
// for a fault: only a file that does not exist is of the kind NotFound.
TEST(LocalFileTest, OnlyAMissingFileIsNotFound) {
  struct Case {
    const char* name;
    Make make;
    bool notFound;
  };
  const Case cases[] = {
      {"missing", [](const std::string& dir) { return dir + "/none"; }, true},
      {"missing directory", [](const std::string& dir) { return dir + "/none/file"; }, true},
      {"dangling link", linkTo([](const std::string& dir) { return dir + "/none"; }), true},
      {"directory", [](const std::string& dir) { return dir; }, false},
      {"file in a file's place of a directory",
       [](const std::string& dir) { return fileWith("x")(dir) + "/file"; }, false},
      {"FIFO", fifo(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir dir("local-file");
    Result<std::string> r = readRegularFile(c.make(dir.path()), 64);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error.isNotFound(), c.notFound) << *r.error;
  }
}

TEST(LocalFileTest, FirstLineIsBoundedAndTheRestIgnored) {
  const std::string eight(8, 'p');
  const std::vector<ReadCase> cases = {
      {"line and more", fileWith("secret\nsecond line\n"), 8, "secret", ""},
      {"carriage return", fileWith("secret\r\nmore"), 8, "secret", ""},
      {"no line feed", fileWith("secret"), 8, "secret", ""},
      {"empty file", fileWith(""), 8, "", ""},
      {"empty first line", fileWith("\nsecret"), 8, "", ""},
      {"line of the bound", fileWith(eight + "\n"), 8, eight, ""},
      {"line of the bound, CRLF", fileWith(eight + "\r\n"), 8, eight, ""},
      {"line of the bound, no end", fileWith(eight), 8, eight, ""},
      {"line over the bound", fileWith(eight + "p\n"), 8, "", "first line longer than 8 bytes"},
      {"long file without a line feed", fileWith(std::string(1 << 20, 'p')), 8, "",
       "first line longer than 8 bytes"},
      // Only the first line counts: a large rest is never read.
      {"short line, large rest", fileWith("secret\n" + std::string(1 << 20, 'r')), 8, "secret", ""},
      {"FIFO", fifo(), 8, "", "not a regular file but a FIFO"},
      {"/dev/zero", fixed("/dev/zero"), 8, "", "not a regular file but a character device"},
      {"link to /dev/zero", linkTo(fixed("/dev/zero")), 8, "",
       "not a regular file but a character device"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    gk::TempDir dir("local-file");
    Result<std::string> r = readFirstLine(c.make(dir.path()), c.limit);
    expectOutcome(c, r);
  }
}

// A FIFO with a reader at the other end would let a plain open succeed: it is
// still refused, and nothing is written into it.
TEST(LocalFileTest, FifoWithAReaderIsNotOpened) {
  gk::TempDir dir("local-file");
  std::string path = fifo()(dir.path());
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Result<int> w = openRegularFile(path, O_WRONLY | O_APPEND);
  EXPECT_EQ(w.value, -1);
  ASSERT_TRUE(w.error.has_value());
  EXPECT_EQ(*w.error, "not a regular file but a FIFO");
  close(reader);
}

TEST(LocalFileTest, OpenedDescriptorWritesTheRegularFile) {
  gk::TempDir dir("local-file");
  std::string path = fileWith("a")(dir.path());
  Result<int> w = openRegularFile(path, O_WRONLY | O_APPEND);
  ASSERT_EQ(w.error, std::nullopt);
  ASSERT_GE(w.value, 0);
  EXPECT_EQ(write(w.value, "b", 1), 1);
  close(w.value);
  EXPECT_EQ(readRegularFile(path, 8).value, "ab");
}

}  // namespace

}  // namespace tallowbright
