#include "agent/platform/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void prefault(void* p, size_t n) {
  // Below this, buffers come from memory the allocator has touched already.
  constexpr size_t kMinBytes = size_t{1} << 20;
  if (p == nullptr || n < kMinBytes) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end <= begin) return;
#ifdef MADV_POPULATE_WRITE
  // Fails with EINVAL before Linux 5.14; the pages then fault in as usual.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}
