#include "agent/platform/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace tallowbright {

namespace {

// Enough for several exceptions and the few lines that report them.
constexpr size_t kReserveBytes = 4 * 1024;

void* reserve = nullptr;
bool held = false;  // the reserve was taken at the start
void (*endWithoutReserve)() noexcept = nullptr;

void releaseReserve() noexcept {
  std::free(reserve);
  reserve = nullptr;
}

// operator new calls this when it finds no memory: the reserve goes, and the
// next failure throws as usual, now with room for the exception.
void onNewFailure() {
  if (!held && endWithoutReserve != nullptr) endWithoutReserve();
  releaseReserve();
  std::set_new_handler(nullptr);
}

// Taken while the process starts, when memory is still there to take.
const bool taken = [] {
  reserve = std::malloc(kReserveBytes);
  held = reserve != nullptr;
  std::set_new_handler(onNewFailure);
  return held;
}();

}  // namespace

void onOutOfMemoryWithoutReserve(void (*end)() noexcept) {
  endWithoutReserve = end;
}

void throwOutOfMemory() {
  (void)taken;
  if (!held && endWithoutReserve != nullptr) endWithoutReserve();
  releaseReserve();
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace tallowbright
