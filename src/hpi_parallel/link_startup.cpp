// Opening the parallel HPI link, and the EMIF set-up of variants 0 and 1.
#include <cstdio>

#include "board/c6000_registers.h"
#include "hpi_parallel/hpi_operations.h"
#include "hpi_parallel/link_registers.h"
#include "hpi_parallel/parallel_link.h"
#include "link/register_table.h"
#include "port/port_access.h"

namespace talvec::hpi_parallel {

namespace {

const char* DeviceFor(std::int32_t lptBase) {
  switch (lptBase) {
    case 0x278:
      return "LPT2:";
    case 0x3BC:
      return "LPT3:";
    default:
      return "LPT1:";
  }
}

bool SendPackets(const Link& link, std::uint8_t third) {
  return SendInitPacket(link, kInitMap) && SendInitPacket(link, kInitSecond) &&
         SendInitPacket(link, third);
}

constexpr std::size_t kSdctlRow = 5;  // index of EMIF SDCTL in the table

// C621x/C671x EMIF and cache registers, in the order written.  SDCTL's
// value depends on the board revision.
// clang-format off
constexpr RegisterWrite kEmifTable[] = {
    {c6000::kEmifGblctl, 0x00003300},
    {c6000::kEmifCectl1, 0xFFFFFF23},
    {c6000::kEmifCectl0, 0x00000030},
    {c6000::kEmifCectl2, 0xFFFFFF23},
    {c6000::kEmifCectl3, 0xFFFFFF23},
    {c6000::kEmifSdctl, 0},  // by revision
    {c6000::kEmifSdtim, 0x0000061A},
    {c6000::kEmifSdext, 0x00054529},
    {c6000::kCacheCcfg, 0x00000000},
    {c6000::kCacheMar0, 0x00000000},
};
// clang-format on

std::uint32_t SdctlFor(std::uint16_t revision) {
  switch (revision) {
    case 1:
      return 0x07227000;
    case 2:
      return 0x57116000;
    case 3:
      return 0x53116000;
    case 4:
      return 0x63116000;
    default:
      return 0x07126000;
  }
}

// The three initialisation packets; a packet the board does not answer is
// reported by its number.
Failure SendInitPackets(const Link& link) {
  const std::uint8_t packets[3] = {kInitMap, kInitSecond,
                                   IsEppMode(link.port.lptMode) ? kInitEpp : kInitSpp};
  for (std::uint32_t n = 0; n < 3; ++n) {
    if (!SendInitPacket(link, packets[n])) {
      Failure f = Fail(FailureCode::InitPacketUnanswered, nullptr,
                       "the board did not answer initialisation packet %u of 3", n + 1);
      f.value = n + 1;
      return link.Reported(f);
    }
  }
  return Succeeded();
}

// Some interfaces come up only after they have been mapped once in EPP:
// map through EPP, clear the board control register, then map again in the
// recorded mode.
Failure RetryThroughEpp(const Link& link) {
  const std::int32_t recorded = link.port.lptMode;
  SetLptMode(link, kLptEpp);
  if (!SendPackets(link, kInitEpp)) {
    const Failure f = link.Reported(Fail(FailureCode::MapRetryFailed));
    SetLptMode(link, recorded);
    return f;
  }
  // Bit 4 stays clear here although the port runs EPP cycles.
  WriteLinkReg(link, kRegBoardControl, 0x00);
  SetLptMode(link, recorded);
  if (!SendPackets(link, kInitSpp)) return link.Reported(Fail(FailureCode::MapRetryFailed));
  if (VerifyLink(link, kCheckValue).Failed()) {
    return link.Reported(Fail(FailureCode::SppRetryFailed));
  }
  return Succeeded();
}

}  // namespace

// The session has closed whichever link device was open.
Failure InitializeDsk(const Link& link) {
  // The device is held open for as long as the link is in use, so that no
  // other program takes the port; transfers go through the port registers.
  const char* device = DeviceFor(link.port.lptBase);
  const os::Handle handle = os::OpenDevice(device);
  link.parallel.portMissing = handle == os::kInvalidHandle;
  if (handle == os::kInvalidHandle) {
    return link.Reported(Fail(FailureCode::DeviceOpenFailed, device, "%s", os::LastOpenFailure()));
  }
  link.parallel.device = handle;

  if (auto f = SendInitPackets(link); f.Failed()) return f;
  if (auto f = VerifyLink(link, kCheckValue); f.Failed()) {
    // Only the SPP-style modes retry; VerifyLink has reported already.
    const std::int32_t mode = link.port.lptMode;
    if (mode != kLptSpp && mode != kLptByte) return f;
    if (auto retry = RetryThroughEpp(link); retry.Failed()) return retry;
  }
  return PostInitialize(link);
}

Failure SetupEmif(const Link& link, std::uint16_t revision) {
  return WriteRegisters(link, WriteMemory, kEmifTable, kSdctlRow, SdctlFor(revision));
}

}  // namespace talvec::hpi_parallel
