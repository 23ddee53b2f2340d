// How variants 0 and 1 reach DSP memory: through the link interface's
// registers and its 16-bit path to the DSP's Host Port Interface, and the
// board operations made of those accesses.
//
// Every HPI half-word costs two steps: a write of link register 0x00, whose
// low bits drive the HPI control inputs (bit 0 HR/nW, 1 = read; bit 1 HHWIL,
// set for the second half-word; bits 3-2 HCNTL: 00 HPIC, 01 HPIA, 10 HPID
// with auto-increment), then the half-word itself.  HpiOpen sets HWOB in
// HPIC, so the low 16 bits of a word travel first.
#include "board/board_map.h"
#include "hpi_parallel/hpi_operations.h"
#include "hpi_parallel/link_registers.h"
#include "hpi_parallel/parallel_link.h"

namespace talvec::hpi_parallel {

namespace {

// HPI select values for link register 0x00: first / second half-word.
constexpr std::uint8_t kSelHpicWrite[2] = {kSelHpic, kSelHpic | kSelSecond};
constexpr std::uint8_t kSelHpiaWrite[2] = {kSelHpia, kSelHpia | kSelSecond};
constexpr std::uint8_t kSelHpidWrite[2] = {kSelHpid, kSelHpid | kSelSecond};
constexpr std::uint8_t kSelHpidRead[2] = {kSelHpid | kSelRead, kSelHpid | kSelSecond | kSelRead};

constexpr std::uint32_t BothHalves(std::uint16_t half) {
  return half | (static_cast<std::uint32_t>(half) << 16);
}

// HPIC: HWOB, and bit 3 (HRDY, read-only) as the link has always written
// it; Run adds DSPINT.  Both half-words carry the same value.
constexpr std::uint32_t kHpicOpen = BothHalves(kHpicHwob | kHpicHrdy);
constexpr std::uint32_t kHpicRun = BothHalves(kHpicHwob | kHpicHrdy | kHpicDspInt);

}  // namespace

std::uint8_t ApplyEppBit(const Link& link, std::uint8_t value) {
  if (IsEppMode(link.port.lptMode)) {
    return static_cast<std::uint8_t>(value | kBoardControlEpp);
  }
  return static_cast<std::uint8_t>(value & ~kBoardControlEpp);
}

bool WriteLinkReg(const Link& link, std::uint8_t reg, std::uint8_t value) {
  return LptAddrWrite(link, static_cast<std::uint8_t>(kAddrLinkWrite + reg)) &&
         LptDataWrite(link, value);
}

bool ReadLinkReg(const Link& link, std::uint8_t reg, std::uint8_t* value) {
  return LptAddrWrite(link, static_cast<std::uint8_t>(kAddrLinkRead + reg)) &&
         LptDataRead(link, value);
}

bool WriteHpiHalf(const Link& link, std::uint16_t value) {
  if (!LptAddrWrite(link, kAddrWindowWrite)) return false;
  if (link.port.lptMode == kLptEpp16) return LptDataWrite(link, value);
  return LptDataWrite(link, static_cast<std::uint8_t>(value & 0xFF)) &&
         LptDataWrite(link, static_cast<std::uint8_t>(value >> 8));
}

bool ReadHpiHalf(const Link& link, std::uint16_t* value) {
  if (!LptAddrWrite(link, kAddrWindowRead)) return false;
  if (link.port.lptMode == kLptEpp16) return LptDataRead(link, value);
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!LptDataRead(link, &low) || !LptDataRead(link, &high)) return false;
  *value = static_cast<std::uint16_t>(low | (high << 8));
  return true;
}

namespace {

// One 32-bit HPI register write: select, low half-word, select, high
// half-word.
bool WriteHpiRegister(const Link& link, const std::uint8_t (&select)[2], std::uint32_t value) {
  return WriteLinkReg(link, kRegHpiSelect, select[0]) &&
         WriteHpiHalf(link, static_cast<std::uint16_t>(value & 0xFFFF)) &&
         WriteLinkReg(link, kRegHpiSelect, select[1]) &&
         WriteHpiHalf(link, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

bool WriteHPIA(const Link& link, std::uint32_t address) {
  return WriteHpiRegister(link, kSelHpiaWrite, address);
}

bool WriteHPIC(const Link& link, std::uint32_t value) {
  return WriteHpiRegister(link, kSelHpicWrite, value);
}

bool WriteHPID(const Link& link, std::uint32_t word) {
  return WriteHpiRegister(link, kSelHpidWrite, word);
}

bool ReadHPID(const Link& link, std::uint32_t* word) {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  if (!WriteLinkReg(link, kRegHpiSelect, kSelHpidRead[0]) || !ReadHpiHalf(link, &low) ||
      !WriteLinkReg(link, kRegHpiSelect, kSelHpidRead[1]) || !ReadHpiHalf(link, &high)) {
    return false;
  }
  *word = static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
  return true;
}

Failure VerifyLink(const Link& link, std::uint8_t value) {
  // Program the interface for the current mode; the writes' results are not
  // looked at: the read-back below is the check.
  const std::int32_t mode = link.port.lptMode;
  if (mode == kLptSpp || mode == kLptByte) WriteLinkReg(link, kRegSetup01, kSetup01Value);
  WriteLinkReg(link, kRegReadWidth, mode == kLptByte ? kReadWidthByte : kReadWidthNibbles);
  WriteLinkReg(link, kRegSetup01, kSetup01Value);
  WriteLinkReg(link, kRegSetup04, kSetup04Value);
  WriteLinkReg(link, kRegCheck, value);
  WriteLinkReg(link, kRegSetup08, kSetup08Value);
  WriteLinkReg(link, kRegSetup09, kSetup09Value);
  WriteLinkReg(link, kRegBoardControl, ApplyEppBit(link, 0x00));
  std::uint8_t readBack = 0;
  if (!ReadLinkReg(link, kRegCheck, &readBack)) {
    return link.Reported(Fail(FailureCode::LinkReadFailed));
  }
  if (readBack != value) {
    Failure f = Fail(FailureCode::LinkCheckMismatch, nullptr,
                     "the link interface gave back 0x%02X instead of 0x%02X", readBack, value);
    f.value = readBack;
    return link.Reported(f);
  }
  return Succeeded();
}

namespace {

// The link reaches the board only through the port.  Where user programs
// may not execute port instructions and no port driver is bound, or when
// the port's device could not be opened, there is no port: its reads would
// give all ones, taken for data, and its writes would vanish.
Failure NoPortToReach(const Link& link) {
  if (link.parallel.portMissing) {
    return Fail(FailureCode::NoPort, nullptr,
                "no parallel port: its device could not be opened (is the port there, and "
                "free?)");
  }
  if (!link.port.useDriver && os::IsNtFamily()) {
    return Fail(FailureCode::NoPort, nullptr,
                "no parallel port: the port driver is not bound (did StartUp succeed?)");
  }
  return Succeeded();
}

}  // namespace

// HPIA is loaded once; every HPID access then advances the HPI's address by
// one word.  A transfer fails where the link interface stops being ready.
Failure WriteMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source) {
  if (auto f = NoPortToReach(link); f.Failed()) return f;
  const std::uint32_t words = byteCount / 4;
  bool ok = WriteHPIA(link, address);
  for (std::uint32_t i = 0; ok && i < words; ++i) ok = WriteHPID(link, source[i]);
  if (ok) return Succeeded();
  return Fail(FailureCode::LinkNotReady, nullptr, "the link interface was not ready writing 0x%08X",
              address);
}

Failure ReadMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination) {
  if (auto f = NoPortToReach(link); f.Failed()) return f;
  const std::uint32_t words = byteCount / 4;
  bool ok = WriteHPIA(link, address);
  for (std::uint32_t i = 0; ok && i < words; ++i) ok = ReadHPID(link, &destination[i]);
  if (ok) return Succeeded();
  return Fail(FailureCode::LinkNotReady, nullptr, "the link interface was not ready reading 0x%08X",
              address);
}

// The revision is in the top three bits of the CPLD's user register.
Failure ReadRevision(const Link& link, std::uint32_t* revision) {
  std::uint32_t words[2] = {};
  if (auto f = ReadMemory(link, kRevisionPairAddress, sizeof words, words); f.Failed()) return f;
  *revision = words[1] >> kRevisionShift;
  return Succeeded();
}

// The four board operations below report success whatever their steps do:
// a time-out leaves that register write unsent and the sequence goes on.

Failure HpiOpen(const Link& link) {
  WriteLinkReg(link, kRegBoardControl, ApplyEppBit(link, 0x02));
  WriteLinkReg(link, kRegCheck, kCheckValue);
  WriteHPIC(link, kHpicOpen);
  return Succeeded();
}

Failure Run(const Link& link) {
  WriteLinkReg(link, kRegBoardControl, ApplyEppBit(link, 0x02));
  WriteLinkReg(link, kRegCheck, kCheckValue);
  WriteHPIC(link, kHpicRun);
  return Succeeded();
}

Failure PostInitialize(const Link& link) {
  static constexpr std::uint8_t kSteps[] = {0x20, 0x00, 0x40, 0x00};
  for (std::uint8_t v : kSteps) {
    WriteLinkReg(link, kRegBoardControl, ApplyEppBit(link, v));
  }
  return Succeeded();
}

Failure ResetDsp(const Link& link, bool) {
  // The library always resets; the flag changes nothing on this link.
  static constexpr std::uint8_t kSteps[] = {0x08, 0x48, 0x08, 0x0A, 0x02};
  for (std::uint8_t v : kSteps) {
    WriteLinkReg(link, kRegBoardControl, ApplyEppBit(link, v));
  }
  return Succeeded();
}

const LinkOperations<Link> kOperations = {
    InitializeDsk, SetupEmif,   HpiOpen,    Run,          PostInitialize,
    ResetDsp,      WriteMemory, ReadMemory, ReadRevision,
};

}  // namespace talvec::hpi_parallel
