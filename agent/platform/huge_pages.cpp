/*
 * Rounds the buffer's start up and its end down to 2 MiB boundaries and advises huge pages for the
 * whole pages between, ignoring madvise's result.
 */
#include "agent/platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tallowbright {

void adviseHugePages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (at + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tallowbright
