#include "agent/platform/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void prefault(void* p, size_t n) {
  // Below this, buffers come from memory the allocator has touched already.
  constexpr size_t kMinBytes = size_t{1} << 20;
  // From this size on, huge pages save more than a possible compaction of
  // memory costs the kernel when it looks for free 2 MiB blocks; replies of
  // usual deployments stay far below it.
  constexpr size_t kHugeBytes = size_t{4} << 20;
  if (p == nullptr || n < kMinBytes) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end <= begin) return;
  void* start = reinterpret_cast<void*>(begin);
  // Both calls fail harmlessly where unsupported (MADV_POPULATE_WRITE came with
  // Linux 5.14); the pages then fault in as usual.
  if (end - begin >= kHugeBytes) madvise(start, end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(start, end - begin, MADV_POPULATE_WRITE);
#endif
}
