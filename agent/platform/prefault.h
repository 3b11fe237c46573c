#pragma once
// Backing large buffers with memory in one step.
#include <cstddef>

// Asks the kernel to back the whole pages inside [p, p + n) with memory now,
// in one call, instead of taking one page fault per page when they are first
// written; the contents stay as they are. Buffers of several megabytes also
// ask for transparent huge pages, where the kernel's setting allows them on
// request. Filling a buffer of tens of megabytes page by page otherwise costs
// thousands of faults, which on virtual machines cost more than the filling
// itself. Small ranges are left alone, and so is everything on kernels without
// these calls: they only save time.
void prefault(void* p, size_t n);
