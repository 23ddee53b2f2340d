// What each board variant is made of, and which port modes use the EPP
// cycles.  Every decision that depends on the variant number or on the kind
// of port mode asks here, so that a new variant or mode is added in one
// place.  Header-only and free of the rest of the library: the simulator and
// the tools ask the same table.
#pragma once

#include <cstdint>

namespace talvec {

// Whether a variant's DSP has the C67x floating-point instructions: 0 to 3
// are C67x boards, 4 and 5 C64x ones.
constexpr bool HasFloatingPoint(std::int32_t variant) { return variant >= 0 && variant < 4; }

// The link a variant's board is driven over.
enum class LinkFamily : std::uint8_t {
  ParallelHpi,  // the host works the DSP's Host Port Interface itself (0, 1)
  Packet23,     // command and reply packets; revision register in CE1, EMIF and PLL set-up (2, 3)
  Packet45,     // command and reply packets; revision word at 0x60000004, two memory sets (4, 5)
  Unknown,      // no such variant
};

// What carries the link's bytes.
enum class Carrier : std::uint8_t {
  LptHpi,        // the parallel port, its lines wired to the HPI link interface
  LptHandshake,  // the parallel port, bytes moved by a status-bit handshake
  Serial,        // a serial port
  None,
};

struct VariantTraits {
  LinkFamily link;
  Carrier carrier;
};

inline constexpr std::int32_t kVariantCount = 6;

// The variant number as the exports receive it; anything outside 0 to 5
// (negative values included) is Unknown with no carrier.  The one place a
// variant number becomes a link: the library's dispatch, the simulator and
// the tools all ask here.
constexpr VariantTraits TraitsOf(std::int32_t variant) {
  constexpr VariantTraits kTable[kVariantCount] = {
      {LinkFamily::ParallelHpi, Carrier::LptHpi},    {LinkFamily::ParallelHpi, Carrier::LptHpi},
      {LinkFamily::Packet23, Carrier::LptHandshake}, {LinkFamily::Packet23, Carrier::Serial},
      {LinkFamily::Packet45, Carrier::LptHandshake}, {LinkFamily::Packet45, Carrier::Serial},
  };
  if (variant < 0 || variant >= kVariantCount) return {LinkFamily::Unknown, Carrier::None};
  return kTable[variant];
}

// Parallel-port transfer modes (the exported PrinterPortModes values).
inline constexpr std::int32_t kLptSpp = 0;
inline constexpr std::int32_t kLptByte = 1;
inline constexpr std::int32_t kLptEpp = 2;
inline constexpr std::int32_t kLptEppNoPoll = 3;
inline constexpr std::int32_t kLptEpp16 = 4;

// The modes in which the port runs EPP address and data cycles; every other
// value, unknown ones included, is treated as a standard-port mode.
constexpr bool IsEppMode(std::int32_t mode) {
  return mode == kLptEpp || mode == kLptEppNoPoll || mode == kLptEpp16;
}

}  // namespace talvec
