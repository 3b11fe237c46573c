#pragma once
// Memory held back from the start of the process so that running out of
// memory can still be reported. Throwing needs memory of its own for the
// exception; near the lowest limits a process can be loaded under, the C++
// runtime's own emergency room may not even exist, and a throw with nothing
// left ends the process instead of reaching its handler.

namespace tallowbright {

// Gives the reserve back (once) and throws std::bad_alloc: for failures that
// a C library reports by value.
[[noreturn]] void throwOutOfMemory();

// What ends the process when memory runs out and the reserve could not even
// be taken at the start: no exception can be thrown then. Without one set, the
// C++ runtime ends the process.
void onOutOfMemoryWithoutReserve(void (*end)() noexcept);

}  // namespace tallowbright
