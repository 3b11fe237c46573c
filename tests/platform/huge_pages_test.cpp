// Huge-page advice stays inside the buffer it is given: the kernel applies it
// to whole mappings' ranges, so a range rounded the wrong way would change
// memory that belongs to someone else.
#include "agent/platform/huge_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tallowbright {

namespace {

// The address ranges of this process's mappings that carry the huge-page
// advice ("hg" among their VmFlags).
std::vector<std::pair<uintptr_t, uintptr_t>> advisedRanges() {
  std::vector<std::pair<uintptr_t, uintptr_t>> out;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  uintptr_t begin = 0, end = 0;
  while (std::getline(smaps, line)) {
    unsigned long b = 0, e = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &b, &e) == 2) {
      begin = b;
      end = e;
    } else if (line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) {
        if (flag == "hg") out.emplace_back(begin, end);
      }
    }
  }
  return out;
}

TEST(HugePagesTest, AdviceCoversOnlyWholeHugePagesInsideTheBuffer) {
  constexpr size_t kHuge = 2 << 20;
  constexpr size_t kMapped = 16 * kHuge;
  void* mapped = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  if (madvise(mapped, kHuge, MADV_NOHUGEPAGE) != 0) {
    munmap(mapped, kMapped);
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
  const uintptr_t base = (reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1);
  struct Case {
    const char* name;
    uintptr_t offset;  // from a huge-page boundary inside the mapping
    size_t bytes;
    uintptr_t wantBegin, wantEnd;  // offsets; equal when nothing is advised
  } cases[] = {
      {"aligned", 0, 4 * kHuge, 0, 4 * kHuge},
      {"unaligned at both ends", 100, 5 * kHuge, kHuge, 5 * kHuge},
      {"spans two boundaries, one whole page", 1, 2 * kHuge, kHuge, 2 * kHuge},
      {"below two huge pages", 0, 2 * kHuge - 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(madvise(reinterpret_cast<void*>(base), 12 * kHuge, MADV_NOHUGEPAGE), 0);
    adviseHugePages(reinterpret_cast<void*>(base + kHuge + c.offset), c.bytes);
    std::vector<std::pair<uintptr_t, uintptr_t>> want;
    if (c.wantEnd > c.wantBegin)
      want.emplace_back(base + kHuge + c.wantBegin, base + kHuge + c.wantEnd);
    std::vector<std::pair<uintptr_t, uintptr_t>> inside;
    for (const auto& r : advisedRanges()) {
      if (r.second > reinterpret_cast<uintptr_t>(mapped) &&
          r.first < reinterpret_cast<uintptr_t>(mapped) + kMapped) {
        inside.push_back(r);
      }
    }
    EXPECT_EQ(inside, want);
  }
  adviseHugePages(nullptr, 8 * kHuge);  // nothing to advise, nothing happens
  munmap(mapped, kMapped);
}

}  // namespace

}  // namespace tallowbright
