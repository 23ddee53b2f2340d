// LoadCOFF: the COFF loader run against this board's memory and symbol
// table.  Its failures are reported as the board's own (the export decides
// which show a box), except those of the symbol pass, which end the load
// quietly; a reset vector that could not be written is reported and the
// load goes on.
#include "coff/coff_loader.h"
#include "session/dsk_board.h"

namespace talvec {

namespace {

bool WriteBoardMemory(void* self, std::uint32_t address, std::uint32_t byteCount,
                      const std::uint32_t* words) {
  return !static_cast<DskBoard*>(self)->WriteMemory(address, byteCount, words).Failed();
}

void ClearBoardSymbols(void* self) { static_cast<DskBoard*>(self)->ClearSymbols(); }

bool AddBoardSymbol(void* self, const char* name, std::size_t length, std::uint32_t value) {
  return static_cast<DskBoard*>(self)->AddSymbol(name, length, value);
}

bool InSymbolPass(FailureCode code) {
  return code == FailureCode::SymbolTableCut || code == FailureCode::SymbolNameUnreadable;
}

}  // namespace

Failure DskBoard::LoadCOFF(const char* fileName) {
  coff::LoadResult result;
  const Failure failure = coff::LoadFile(fileName, {this, WriteBoardMemory},
                                         {this, ClearBoardSymbols, AddBoardSymbol}, &result);
  if (result.entryPointRead) entryPoint = result.entryPoint;
  if (result.resetVectorFailed) {
    Reported(Fail(FailureCode::ResetVectorWriteFailed, fileName, nullptr));
  }
  if (!failure.Failed() || InSymbolPass(failure.code)) return failure;
  return Reported(failure);
}

}  // namespace talvec
