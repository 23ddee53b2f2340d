// Where the boards keep what the host asks them about, in DSP addresses:
// the revision words of each variant and the CPLD's user register.
// Header-only, shared by the library (which reads them) and the simulator
// (which presets them).
#pragma once

#include <cstdint>

namespace talvec {

// Variants 0 and 1: the CPLD's user register (the LEDs, the DIP switches,
// and the board revision in its top three bits), read with the word before
// it as two words.
inline constexpr std::uint32_t kCpldUserRegister = 0x90080000;
inline constexpr std::uint32_t kRevisionPairAddress = kCpldUserRegister - 4;
inline constexpr unsigned kRevisionShift = 29;

// Variants 2 and 3: the low three bits of a word in the CE1 space, which the
// host opens first.
inline constexpr std::uint32_t kRevisionAddress23 = 0x90080004;

// Variants 4 and 5: the low three bits of the revision word, and bit 4 of
// the word at 0x60000006 (the same word, read whole) for the board's memory.
inline constexpr std::uint32_t kRevisionAddress45 = 0x60000004;
inline constexpr std::uint32_t kMemorySelectAddress45 = 0x60000006;
inline constexpr std::uint32_t kMemorySelectBit45 = 0x10;

inline constexpr std::uint32_t kRevisionMask = 7;

// Variants 4 and 5: the CPLD's user register (LEDs and DIP switches, as on
// the other boards) opens the CPLD's registers, the revision word above it.
inline constexpr std::uint32_t kCpldUserRegister45 = 0x60000000;

}  // namespace talvec
