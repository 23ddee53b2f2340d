// The PC parallel port as both links drive it: register offsets from the
// port's base, the control-register values the host writes, the status bits
// it reads, and the extended control register's modes.  A link that gives a
// line a meaning of its own names it locally after one of these.  Header-only
// and free of the rest of the library: the simulated port decodes the same
// registers.
#pragma once

#include <cstdint>

namespace talvec {

// Registers relative to the base address.
inline constexpr std::uint32_t kLptData = 0;
inline constexpr std::uint32_t kLptStatus = 1;
inline constexpr std::uint32_t kLptControl = 2;
inline constexpr std::uint32_t kLptEppAddress = 3;  // an EPP address cycle
inline constexpr std::uint32_t kLptEppData = 4;     // an EPP data cycle (16 bits: two)
inline constexpr std::uint32_t kLptEcr = 0x402;     // extended control register

// A base a port driver can reach: every register up to the ECR in the
// 16-bit I/O space, at a multiple of 4 as the ISA bases (0x378, 0x278,
// 0x3BC) and a PCI or PCIe card's I/O window (0x3010, say) are.
inline constexpr std::uint32_t kLptHighestBase = 0xFFFF - kLptEcr;
constexpr bool LptBaseReachable(std::uint64_t base) {
  return base != 0 && base % 4 == 0 && base <= kLptHighestBase;
}

// Control-register values.  Bit 0 asserts nStrobe, bit 2 drives nInit high,
// bit 3 asserts nSelectIn, bit 5 turns the data lines to input (PS/2 byte
// mode); bit 7 is set in the input values as the host has always written it.
inline constexpr std::uint8_t kLptControlIdle = 0x04;         // nInit high, host drives data
inline constexpr std::uint8_t kLptControlStrobe = 0x05;       // nStrobe asserted
inline constexpr std::uint8_t kLptControlSelectIn = 0x0C;     // nSelectIn asserted
inline constexpr std::uint8_t kLptControlInput = 0xA0;        // data lines input, nInit low
inline constexpr std::uint8_t kLptControlInputStrobe = 0xA1;  // as Input, nStrobe asserted

// Status bits.  Bit 7 is the inverted BUSY line; bits 3 to 6 (nError,
// Select, PaperEnd, nAck) carry a nibble when a board sends four bits at a
// time.
inline constexpr std::uint8_t kLptStatusNotBusy = 0x80;
inline constexpr unsigned kLptStatusNibbleShift = 3;

constexpr std::uint8_t NibbleOf(std::uint8_t status) {
  return static_cast<std::uint8_t>((status >> kLptStatusNibbleShift) & 0x0F);
}

// Extended control register, bits 7-5: the port's mode.
inline constexpr std::uint8_t kLptEcrModeMask = 0xE0;
inline constexpr std::uint8_t kLptEcrStandard = 0x00;
inline constexpr std::uint8_t kLptEcrByte = 0x20;  // PS/2 byte mode
inline constexpr std::uint8_t kLptEcrEpp = 0x80;

}  // namespace talvec
