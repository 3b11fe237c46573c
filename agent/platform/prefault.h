#pragma once
// Backing large buffers with memory in one step.
#include <cstddef>

// Asks the kernel to back the whole pages inside [p, p + n) with memory now,
// in one call, instead of taking one page fault per page when they are first
// written; the contents stay as they are. Filling a buffer of tens of
// megabytes otherwise costs thousands of faults, which on virtual machines
// cost more than the filling itself. Small ranges are left alone, and so is
// everything on kernels without the call: it only saves time.
void prefault(void* p, size_t n);
