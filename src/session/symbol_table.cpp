// The symbol table of the loaded program: 5000 slots inside the board
// object, 4999 usable, names of at most 64 characters compared byte for
// byte, first match wins.  No allocation, linear scans.
#include <cstring>

#include "session/dsk_board.h"

namespace talvec {

void DskBoard::ClearSymbols() {
  for (auto& entry : symbols) entry.name[0] = '\0';
  symbolCount = 0;
}

bool DskBoard::AddSymbol(const char* name, std::uint32_t value) {
  return AddSymbol(name, strnlen(name, kSymbolNameMax), value);
}

bool DskBoard::AddSymbol(const char* name, std::size_t length, std::uint32_t value) {
  if (symbolCount >= kSymbolCapacity) return false;
  SymbolEntry& entry = symbols[symbolCount];
  // A longer name is cut to its first 64 characters without report.
  if (length > kSymbolNameMax) length = kSymbolNameMax;
  std::memcpy(entry.name, name, length);
  entry.name[length] = '\0';
  entry.name[kSymbolNameMax] = '\0';
  entry.value = value;
  ++symbolCount;
  return true;
}

std::int32_t DskBoard::FindSymbolIndex(const char* name) {
  for (std::int32_t i = 0; i < symbolCount; ++i) {
    if (std::strcmp(symbols[i].name, name) == 0) return i;
  }
  return -1;
}

bool DskBoard::GetSymbolEntry(std::int32_t index, char* nameBuffer, std::size_t bufferSize,
                              std::uint32_t* value) {
  if (index < 0 || index >= symbolCount || index >= kSymbolSlots) return false;
  const SymbolEntry& entry = symbols[index];
  // The name and its NUL must fit; a buffer too small for it is refused
  // rather than written past its end, and the outputs stay untouched.
  std::size_t length = strnlen(entry.name, kSymbolNameMax);
  if (nameBuffer == nullptr || length + 1 > bufferSize) return false;
  std::memcpy(nameBuffer, entry.name, length + 1);
  *value = entry.value;
  return true;
}

bool DskBoard::GetSymbolValue(const char* name, std::uint32_t* value) {
  std::int32_t index = FindSymbolIndex(name);
  if (index < 0) return false;
  *value = symbols[index].value;
  return true;
}

}  // namespace talvec
