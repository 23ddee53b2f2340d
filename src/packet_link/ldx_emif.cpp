// Memory-interface, cache and clock set-up of the packet-link boards.  Each
// register is one 32-bit write through the link's WriteMemory; the
// variant 4/5 boards are asked through ReadMemory which memory they carry.
#include "board/board_map.h"
#include "board/c6000_registers.h"
#include "link/register_table.h"
#include "packet_link/ldx_operations.h"
#include "packet_link/packet_link.h"

namespace talvec::packet_link {

namespace {

constexpr std::size_t kSdctlRow = 5;  // index of EMIF SDCTL in the first table

// Variants 2 and 3: EMIF and cache; SDCTL depends on the board revision.
// clang-format off
constexpr RegisterWrite kEmif23[] = {
    {c6000::kEmifGblctl, 0x00000068},
    {c6000::kEmifCectl1, 0x02208802},
    {c6000::kEmifCectl0, 0xFFFFBF33},
    {c6000::kEmifCectl2, 0x22A28A22},
    {c6000::kEmifCectl3, 0x22A28A22},
    {c6000::kEmifSdctl, 0x47115000},  // revisions 0 and 1
    {c6000::kEmifSdtim, 0x00000578},
    {c6000::kEmifSdext, 0x000A8529},
    {c6000::kCacheCcfg, 0x00000300},
    {c6000::kCacheMar0, 0x00000000},
};
// clang-format on
constexpr std::uint32_t kSdctlRevision2 = 0x57115000;
// Its first rows (GBLCTL, CECTL1) open the CE1 space for the revision read.
constexpr std::size_t kCe1OpenRows = 2;

// Variants 2 and 3: the PLL controller, then two words at address 0.  The
// repeated rows are written as often as they stand here.
// clang-format off
constexpr RegisterWrite kPll23[] = {
    {c6000::kPllCsr, 0x00000048},
    {c6000::kPllDiv3, 0x00008001},
    {c6000::kPllDiv2, 0x00008001},
    {c6000::kPllDiv1, 0x00008000},
    {c6000::kPllDiv0, 0x00008000},
    {c6000::kPllM, 0x00000007},
    {c6000::kPllM, 0x00000007},
    {c6000::kPllOscDiv1, 0x00080007},
    {c6000::kPllDiv0, 0x00008000},
    {c6000::kPllM, 0x00000009},
    {c6000::kPllOscDiv1, 0x00008004},
    {c6000::kPllDiv3, 0x00008004},
    {c6000::kPllDiv2, 0x00008003},
    {c6000::kPllDiv1, 0x00008001},
    {c6000::kPllCsr, 0x00000040},
    {c6000::kPllCsr, 0x00000041},
    {0x00000000, 0x00000000},  // DSP address 0
    {0x00000000, 0x00000000},  // DSP address 0
};
// clang-format on

// Variants 4 and 5: EMIFB first, then one of two EMIFA set-ups.
// clang-format off
constexpr RegisterWrite kEmifB45[] = {
    {c6000::kEmifbGblctl, 0x00002060},
    {c6000::kEmifbCectl0, 0x02A08A00},
    {c6000::kEmifbCectl1, 0x02A08A00},
};
// clang-format on

// clang-format off
constexpr RegisterWrite kSequenceA45[] = {
    {c6000::kEmifbGblctl, 0x00002060},
    {c6000::kEmifbCectl0, 0x02208800},
    {c6000::kEmifbCectl1, 0x02208800},
    {c6000::kEmifGblctl, 0x00012070},
    {c6000::kEmifCectl0, 0xFFFFFFD3},
    {c6000::kEmifCectl2, 0x22A28A22},
    {c6000::kEmifCectl3, 0x22A28A22},
    {c6000::kEmifSdctl, 0x47115000},
    {c6000::kEmifSdtim, 0x00000618},
    {c6000::kEmifSdext, 0x000A8529},
};
// clang-format on

// clang-format off
constexpr RegisterWrite kSequenceB45[] = {
    {c6000::kEmifGblctl, 0x00012070},
    {c6000::kEmifCectl0, 0xFFFFFFD3},
    {c6000::kEmifCectl2, 0x23228C22},
    {c6000::kEmifCectl3, 0x23228C22},
    {c6000::kEmifSdctl, 0x47115000},
    {c6000::kEmifSdtim, 0x00000750},
    {c6000::kEmifSdext, 0x001FAF4D},
};
// clang-format on

}  // namespace

Failure SetupEmif23(const Link& link, std::uint16_t revision) {
  const int r = revision & 7;
  if (r > 2) {
    // Shown whatever the caller asked for.
    Failure f = Fail(FailureCode::RevisionUnsupported, nullptr,
                     "the board's revision %d is not supported", r);
    f.value = static_cast<std::uint32_t>(r);
    return link.Reported(f);
  }
  const bool revision2 = r == 2;
  if (auto f = WriteRegisters(link, WriteMemory, kEmif23, revision2 ? kSdctlRow : kNoRow,
                              kSdctlRevision2);
      f.Failed()) {
    return f;
  }
  return WriteRegisters(link, WriteMemory, kPll23);
}

Failure SetupEmif45(const Link& link, std::uint16_t) {
  if (auto f = WriteRegisters(link, WriteMemory, kEmifB45); f.Failed()) return f;
  std::uint32_t word = 0;
  if (auto f = ReadMemory(link, kRevisionAddress45, 4, &word); f.Failed()) return f;
  const std::uint32_t r = word & kRevisionMask;
  // A revision-4 board tells its memory apart by a bit of the word above.
  if (auto f = ReadMemory(link, kMemorySelectAddress45, 4, &word); f.Failed()) return f;
  const bool sequenceB = r == 5 || (r == 4 && (word & kMemorySelectBit45) != 0);
  return sequenceB ? WriteRegisters(link, WriteMemory, kSequenceB45)
                   : WriteRegisters(link, WriteMemory, kSequenceA45);
}

// Variants 2 and 3 (and every unknown value): open the CE1 space first,
// where the revision register lies, with the set-up's first two rows.
Failure ReadRevision23(const Link& link, std::uint32_t* revision) {
  if (auto f = WriteRegisters(link, WriteMemory, std::span(kEmif23).first(kCe1OpenRows));
      f.Failed())
    return f;
  std::uint32_t word = 0;
  if (auto f = ReadMemory(link, kRevisionAddress23, sizeof word, &word); f.Failed()) return f;
  *revision = word & kRevisionMask;
  return Succeeded();
}

Failure ReadRevision45(const Link& link, std::uint32_t* revision) {
  std::uint32_t word = 0;
  if (auto f = ReadMemory(link, kRevisionAddress45, sizeof word, &word); f.Failed()) return f;
  *revision = word & kRevisionMask;
  return Succeeded();
}

}  // namespace talvec::packet_link
