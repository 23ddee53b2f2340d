// The size of the library's symbol table: how many symbols of a loaded
// program it records and how long a name may be.  Internal, beside the
// exports: the tool warns from these before a load the table would cut.
#pragma once

#include <cstddef>

namespace talvec {

inline constexpr int kSymbolSlots = 5000;
inline constexpr int kSymbolCapacity = 4999;
inline constexpr std::size_t kSymbolNameMax = 64;

}  // namespace talvec
