// The byte-wide registers of the variant 0/1 link interface that the host
// names, shared by the link's start-up and its HPI accesses.
#pragma once

#include <cstdint>

namespace talvec {

inline constexpr std::uint8_t kRegHpiSelect = 0x00;     // HPI register, half-word, direction
inline constexpr std::uint8_t kRegBoardControl = 0x02;  // bit 4: the link runs EPP cycles
inline constexpr std::uint8_t kRegCheck = 0x0C;

// The value the check register holds in normal operation; the host writes
// it and reads it back to see that the link works.
inline constexpr std::uint8_t kCheckValue = 0x4B;

}  // namespace talvec
