#include "agent/platform/descriptor_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tallowbright {

namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose write end the test fills and closes (or leaves open).
struct Pipe {
  int r = -1, w = -1;
  Pipe() { EXPECT_EQ(pipe(&r), 0); }
  ~Pipe() {
    if (r >= 0) close(r);
    closeWriteEnd();
  }
  void write(const std::string& text) {
    ASSERT_EQ(::write(w, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriteEnd() {
    if (w >= 0) close(w);
    w = -1;
  }
};

TEST(DescriptorReadTest, ReadsUpToTheEnd) {
  for (const std::string& text :
       {std::string(""), std::string("secret\n"), std::string(4096, 'x')}) {
    Pipe p;
    p.write(text);
    p.closeWriteEnd();
    Result<std::string> r = readDescriptor(p.r, 4096, Clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.value, text);
  }
}

TEST(DescriptorReadTest, FailuresNameTheDescriptorButNoByteRead) {
  {
    Pipe p;  // one byte over the bound
    p.write("s3cr3t-s3cr3t");
    p.closeWriteEnd();
    Result<std::string> r = readDescriptor(p.r, 12, Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "cannot read descriptor " + std::to_string(p.r) + ": more than 12 bytes");
    EXPECT_EQ(r.value, "");
  }
  // A writer that never closes its end, after some bytes or none.
  for (const auto& [sent, said] :
       {std::pair<std::string, std::string>{"s3cr3t", "data came but no end of file in time"},
        {"", "nothing came in time"}}) {
    Pipe p;
    p.write(sent);
    Result<std::string> r = readDescriptor(p.r, 100, Clock::now() + std::chrono::milliseconds(50));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "cannot read descriptor " + std::to_string(p.r) + ": " + said);
    EXPECT_EQ(r.value, "");
  }
  {
    Pipe p;  // a descriptor that is not open
    const int closed = p.r;
    close(p.r);
    p.r = -1;
    Result<std::string> r = readDescriptor(closed, 100, Clock::now() + std::chrono::seconds(5));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error,
              "cannot read descriptor " + std::to_string(closed) + ": Bad file descriptor");
  }
}

}  // namespace

}  // namespace tallowbright
