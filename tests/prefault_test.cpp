#include "agent/platform/prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Backing memory ahead must never change what a buffer holds, whether it is
// small, just large enough, or large enough for huge pages, and whatever its
// alignment.
TEST(PrefaultTest, ContentsStayAsTheyAre) {
  for (size_t size : {size_t{4096}, size_t{1} << 20, (size_t{1} << 20) + 123, size_t{9} << 20}) {
    std::string buffer(size + 7, '\0');
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>(i * 31 + 7);
    const std::string before = buffer;
    prefault(buffer.data() + 3, size);  // deliberately not page-aligned
    EXPECT_EQ(buffer, before) << size;
  }
  // A reserved but unwritten tail may be backed too; what was written stays.
  std::vector<int> v;
  v.reserve(3u << 20);
  v.push_back(42);
  prefault(v.data(), v.capacity() * sizeof(int));
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 42);
}

}  // namespace
