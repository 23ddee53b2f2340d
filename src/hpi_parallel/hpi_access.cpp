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
#include "board/dsk_board.h"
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

std::uint8_t ApplyEppBit(const DskBoard& board, std::uint8_t value) {
  if (IsEppMode(board.port.lptMode)) {
    return static_cast<std::uint8_t>(value | kBoardControlEpp);
  }
  return static_cast<std::uint8_t>(value & ~kBoardControlEpp);
}

bool WriteLinkReg(DskBoard& board, std::uint8_t reg, std::uint8_t value) {
  return LptAddrWrite(board, static_cast<std::uint8_t>(kAddrLinkWrite + reg)) &&
         LptDataWrite(board, value);
}

bool ReadLinkReg(DskBoard& board, std::uint8_t reg, std::uint8_t* value) {
  return LptAddrWrite(board, static_cast<std::uint8_t>(kAddrLinkRead + reg)) &&
         LptDataRead(board, value);
}

bool WriteHpiHalf(DskBoard& board, std::uint16_t value) {
  if (!LptAddrWrite(board, kAddrWindowWrite)) return false;
  if (board.port.lptMode == kLptEpp16) return LptDataWrite(board, value);
  return LptDataWrite(board, static_cast<std::uint8_t>(value & 0xFF)) &&
         LptDataWrite(board, static_cast<std::uint8_t>(value >> 8));
}

bool ReadHpiHalf(DskBoard& board, std::uint16_t* value) {
  if (!LptAddrWrite(board, kAddrWindowRead)) return false;
  if (board.port.lptMode == kLptEpp16) return LptDataRead(board, value);
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  if (!LptDataRead(board, &low) || !LptDataRead(board, &high)) return false;
  *value = static_cast<std::uint16_t>(low | (high << 8));
  return true;
}

namespace {

// One 32-bit HPI register write: select, low half-word, select, high
// half-word.
bool WriteHpiRegister(DskBoard& board, const std::uint8_t (&select)[2], std::uint32_t value) {
  return WriteLinkReg(board, kRegHpiSelect, select[0]) &&
         WriteHpiHalf(board, static_cast<std::uint16_t>(value & 0xFFFF)) &&
         WriteLinkReg(board, kRegHpiSelect, select[1]) &&
         WriteHpiHalf(board, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

bool WriteHPIA(DskBoard& board, std::uint32_t address) {
  return WriteHpiRegister(board, kSelHpiaWrite, address);
}

bool WriteHPIC(DskBoard& board, std::uint32_t value) {
  return WriteHpiRegister(board, kSelHpicWrite, value);
}

bool WriteHPID(DskBoard& board, std::uint32_t word) {
  return WriteHpiRegister(board, kSelHpidWrite, word);
}

bool ReadHPID(DskBoard& board, std::uint32_t* word) {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
  if (!WriteLinkReg(board, kRegHpiSelect, kSelHpidRead[0]) || !ReadHpiHalf(board, &low) ||
      !WriteLinkReg(board, kRegHpiSelect, kSelHpidRead[1]) || !ReadHpiHalf(board, &high)) {
    return false;
  }
  *word = static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
  return true;
}

Failure VerifyLink(DskBoard& board, std::uint8_t value) {
  // Program the interface for the current mode; the writes' results are not
  // looked at: the read-back below is the check.
  const std::int32_t mode = board.port.lptMode;
  if (mode == kLptSpp || mode == kLptByte) WriteLinkReg(board, kRegSetup01, kSetup01Value);
  WriteLinkReg(board, kRegReadWidth, mode == kLptByte ? kReadWidthByte : kReadWidthNibbles);
  WriteLinkReg(board, kRegSetup01, kSetup01Value);
  WriteLinkReg(board, kRegSetup04, kSetup04Value);
  WriteLinkReg(board, kRegCheck, value);
  WriteLinkReg(board, kRegSetup08, kSetup08Value);
  WriteLinkReg(board, kRegSetup09, kSetup09Value);
  WriteLinkReg(board, kRegBoardControl, ApplyEppBit(board, 0x00));
  std::uint8_t readBack = 0;
  if (!ReadLinkReg(board, kRegCheck, &readBack)) {
    return board.Reported(Fail(FailureCode::LinkReadFailed));
  }
  if (readBack != value) {
    Failure f = Fail(FailureCode::LinkCheckMismatch, nullptr,
                     "the link interface gave back 0x%02X instead of 0x%02X", readBack, value);
    f.value = readBack;
    return board.Reported(f);
  }
  return Succeeded();
}

namespace {

// The link reaches the board only through the port.  Where user programs
// may not execute port instructions and no port driver is bound, or when
// the port's device could not be opened, there is no port: its reads would
// give all ones, taken for data, and its writes would vanish.
Failure NoPortToReach(DskBoard& board) {
  if (board.parallel.portMissing) {
    return Fail(FailureCode::NoPort, nullptr,
                "no parallel port: its device could not be opened (is the port there, and "
                "free?)");
  }
  if (!board.port.useDriver && os::IsNtFamily()) {
    return Fail(FailureCode::NoPort, nullptr,
                "no parallel port: the port driver is not bound (did StartUp succeed?)");
  }
  return Succeeded();
}

}  // namespace

// HPIA is loaded once; every HPID access then advances the HPI's address by
// one word.  A transfer fails where the link interface stops being ready.
Failure WriteMemory(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source) {
  if (auto f = NoPortToReach(board); f.Failed()) return f;
  const std::uint32_t words = byteCount / 4;
  bool ok = WriteHPIA(board, address);
  for (std::uint32_t i = 0; ok && i < words; ++i) ok = WriteHPID(board, source[i]);
  if (ok) return Succeeded();
  return Fail(FailureCode::LinkNotReady, nullptr, "the link interface was not ready writing 0x%08X",
              address);
}

Failure ReadMemory(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination) {
  if (auto f = NoPortToReach(board); f.Failed()) return f;
  const std::uint32_t words = byteCount / 4;
  bool ok = WriteHPIA(board, address);
  for (std::uint32_t i = 0; ok && i < words; ++i) ok = ReadHPID(board, &destination[i]);
  if (ok) return Succeeded();
  return Fail(FailureCode::LinkNotReady, nullptr, "the link interface was not ready reading 0x%08X",
              address);
}

// The revision is in the top three bits of the CPLD's user register.
Failure ReadRevision(DskBoard& board, std::uint32_t* revision) {
  std::uint32_t words[2] = {};
  if (auto f = board.ReadWords(kRevisionPairAddress, 2, words); f.Failed()) return f;
  *revision = words[1] >> kRevisionShift;
  return Succeeded();
}

// The four board operations below report success whatever their steps do:
// a time-out leaves that register write unsent and the sequence goes on.

Failure HpiOpen(DskBoard& board) {
  WriteLinkReg(board, kRegBoardControl, ApplyEppBit(board, 0x02));
  WriteLinkReg(board, kRegCheck, kCheckValue);
  WriteHPIC(board, kHpicOpen);
  return Succeeded();
}

Failure Run(DskBoard& board) {
  WriteLinkReg(board, kRegBoardControl, ApplyEppBit(board, 0x02));
  WriteLinkReg(board, kRegCheck, kCheckValue);
  WriteHPIC(board, kHpicRun);
  return Succeeded();
}

Failure PostInitialize(DskBoard& board) {
  static constexpr std::uint8_t kSteps[] = {0x20, 0x00, 0x40, 0x00};
  for (std::uint8_t v : kSteps) {
    WriteLinkReg(board, kRegBoardControl, ApplyEppBit(board, v));
  }
  return Succeeded();
}

Failure ResetDsp(DskBoard& board, bool) {
  // The library always resets; the flag changes nothing on this link.
  static constexpr std::uint8_t kSteps[] = {0x08, 0x48, 0x08, 0x0A, 0x02};
  for (std::uint8_t v : kSteps) {
    WriteLinkReg(board, kRegBoardControl, ApplyEppBit(board, v));
  }
  return Succeeded();
}

}  // namespace talvec::hpi_parallel
