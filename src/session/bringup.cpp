// Bringing a board up and running a program on it, written only in terms
// of the dispatched operations, so one sequence serves both links.  The
// first operation that fails ends a sequence; what was done stays done and
// nothing is tried again.  A step that fails reports its own failure (the
// export decides whether that shows a box) and hands on the cause, the
// failure of the operation beneath it.
#include "board/hpi_symbols.h"
#include "session/dsk_board.h"

namespace talvec {

namespace {

// Reports that `step` failed and passes `cause` on.
Failure StepFailed(DskBoard& board, FailureCode step, const Failure& cause) {
  board.Reported(Fail(step));
  return cause;
}

}  // namespace

Failure DskBoard::ResetDsk() {
  if (auto f = InitializeDSK(); f.Failed()) return f;
  if (TraitsOf(dspVersion).carrier != Carrier::Serial) return Succeeded();
  // A reset's reply is the same six bytes as its request, so a serial line
  // that gives back what it is sent (a loopback plug, an echoing server)
  // would pass for a board.  A read's reply never equals its request: one
  // word of internal memory, which every C6000 has at address 0, shows that
  // a board answers.
  std::uint32_t word = 0;
  return ReadMemory(0x00000000, 4, &word);
}

Failure DskBoard::BringUpDsk() {
  if (auto f = InitializeDSK(); f.Failed())
    return StepFailed(*this, FailureCode::InitializeFailed, f);
  if (auto f = ResetDSP(true); f.Failed()) return StepFailed(*this, FailureCode::ResetFailed, f);
  if (auto f = HpiOpen(); f.Failed()) return StepFailed(*this, FailureCode::HpiOpenFailed, f);
  return Succeeded();
}

Failure DskBoard::ResetAndOpenHPI() {
  if (auto f = BringUpDsk(); f.Failed()) return f;
  std::uint32_t revision = 0;
  if (auto f = GetBoardRev(&revision); f.Failed()) {
    return StepFailed(*this, FailureCode::RevisionUnreadable, f);
  }
  if (auto f = SetupEMIF(static_cast<std::uint16_t>(revision)); f.Failed()) {
    return StepFailed(*this, FailureCode::EmifSetupFailed, f);
  }
  return Succeeded();
}

Failure DskBoard::FindHpiBlock() {
  // A program either defines "_HPI_Block" (the block's address) or
  // "HPI_Link" (the address of a word that holds it).  Both failures show
  // their box whatever the caller asked for.
  char name[80];
  std::uint32_t value = 0;
  if (GetSymbolEntry(FindSymbolIndex(kHpiBlockSymbol), name, sizeof name, &value)) {
    hpiBaseAddress = value;
    return Succeeded();
  }
  if (!GetSymbolEntry(FindSymbolIndex(kHpiLinkSymbol), name, sizeof name, &value)) {
    return Reported(Fail(FailureCode::HpiSymbolMissing));
  }
  if (auto f = ReadMemory(value, 4, &hpiBaseAddress); f.Failed()) {
    Failure unreadable = Fail(FailureCode::HpiBlockUnreadable, kHpiLinkSymbol,
                              "the HPI block's address could not be read at 0x%08X", value);
    unreadable.value = value;
    return Reported(unreadable);
  }
  return Succeeded();
}

Failure DskBoard::ResetAndRunCOFF(const char* fileName, bool findHpiBlock) {
  if (auto f = ResetAndOpenHPI(); f.Failed()) return f;
  ClearSymbols();
  if (auto f = LoadCOFF(fileName); f.Failed()) return f;
  if (auto f = Run(); f.Failed()) return f;
  if (findHpiBlock) return FindHpiBlock();
  return Succeeded();
}

}  // namespace talvec
