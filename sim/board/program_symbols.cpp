/*
 * Builds a SymbolMap of address and name pairs from a COFF symbol listing, keeping the symbols
 * that mark a place in a section.
 */
#include "sim/board/program_symbols.h"

namespace talvec::sim {

namespace {

constexpr std::uint8_t kClassStatic = 3;

bool NamesAPlace(const coff::ListedSymbol& s) {
  // In COFF a section number of 0 marks an undefined symbol and a negative one an absolute or
  // debugging symbol, whose value is not an address in a section.
  if (s.auxiliary || s.record.sectionNumber <= 0 || s.name.empty()) return false;
  const std::uint8_t c = s.record.storageClass;
  if (c != coff::kClassExternal && c != kClassStatic && c != coff::kClassLabel) return false;
  // Section names and the compiler's local and debug labels ($C$L1,
  // DW$L$_main$2$B) tell nothing.
  return s.name[0] != '.' && s.name.find('$') == std::string::npos;
}

}  // namespace

SymbolMap ProgramSymbols(const coff::CoffListing& listing, bool globalOnly) {
  SymbolMap map;
  for (const auto& s : listing.symbols) {
    if (globalOnly && s.record.storageClass != coff::kClassExternal) continue;
    if (NamesAPlace(s)) map.Add(s.record.value, s.name);
  }
  map.Sort();
  return map;
}

SymbolMap ReadProgramSymbols(const char* path, bool globalOnly) {
  coff::CoffStream stream;
  if (!stream.Open(path)) return {};
  coff::CoffListing listing;
  coff::ReadCoffListing(stream, &listing);
  return ProgramSymbols(listing, globalOnly);
}

}  // namespace talvec::sim
