#pragma once
// Address-space limits on runs of the agent. AddressSanitizer reserves
// terabytes of address space for its shadow memory, so a sanitized agent
// cannot even start under such a limit (and its resident size says nothing of
// the plain program's): the plain build runs every limited case.

namespace tallowbright {
inline constexpr bool kAddressSpaceLimitsApply =
#ifdef AGENT_SANITIZED
    false;
#else
    true;
#endif

}  // namespace tallowbright
