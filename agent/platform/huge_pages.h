#pragma once
// A large buffer about to be filled is first touched page by page, and on a
// virtual machine each of those page faults costs microseconds: a reply of tens
// of megabytes spends more time faulting than decoding. Where the kernel makes
// transparent huge pages on request, asking for them turns thousands of faults
// into a few. Advice only: nothing changes where the kernel declines.
#include <cstddef>

namespace tallowbright {

// Asks for huge pages for the whole 2 MiB pages inside [data, data + bytes),
// when the buffer spans at least two of them.
void adviseHugePages(void* data, size_t bytes);

}  // namespace tallowbright
