#include "disassembly.h"

#include <algorithm>
#include <vector>

#include "coff/coff_format.h"
#include "sim/board/program_symbols.h"
#include "sim/core/cpu_profile.h"

namespace talvec::tool {

namespace {

bool IsCode(const coff::ListedSection& s) {
  return (s.header.flags & coff::kSectionText) != 0 && s.header.HasRawData() && s.dataInFile;
}

// The words of a section as the loader reads them.
bool SectionWords(const char* path, const coff::SectionHeader& header,
                  std::vector<std::uint32_t>* words) {
  coff::CoffStream stream;
  if (!stream.Open(path)) return false;
  words->assign(coff::SectionWords(header.size), 0);
  return coff::ReadSectionData(stream, header, words->data());
}

}  // namespace

sim::SymbolMap ProgramSymbols(const CoffInspection& file) {
  return sim::ProgramSymbols(file.listing);
}

std::string DisassembleFile(const char* path, const CoffInspection& file, const std::string& what,
                            const sim::CpuProfile& cpu, std::string* out) {
  const sim::SymbolMap symbols = ProgramSymbols(file);
  const auto& sections = file.listing.sections;
  // A symbol: from it to the next symbol above it, inside its section.
  std::uint32_t from = 0, to = 0;
  bool bySymbol = false;
  if (!what.empty() && std::none_of(sections.begin(), sections.end(),
                                    [&](const coff::ListedSection& s) { return s.name == what; })) {
    auto it = std::find_if(symbols.entries.begin(), symbols.entries.end(),
                           [&](const sim::SymbolMap::Entry& e) { return e.name == what; });
    if (it == symbols.entries.end()) return "no section or symbol '" + what + "'";
    from = it->address;
    auto next = std::find_if(it, symbols.entries.end(),
                             [&](const sim::SymbolMap::Entry& e) { return e.address > from; });
    to = next == symbols.entries.end() ? 0xFFFFFFFFu : next->address;
    bySymbol = true;
  }
  bool listed = false;
  for (const auto& s : sections) {
    if (!what.empty() && !bySymbol && s.name != what) continue;
    // Only code unless a section is named; a symbol's words are in a
    // section the loader writes (debug sections overlap addresses).
    if (what.empty() && !IsCode(s)) continue;
    if (bySymbol && (s.header.IsNotLoaded() || !s.header.HasRawData() || !s.dataInFile)) continue;
    const std::uint32_t base = s.header.physicalAddress;
    std::vector<std::uint32_t> words;
    if (bySymbol && (from < base || from - base >= s.header.size)) continue;
    if (!SectionWords(path, s.header, &words)) return "section " + s.name + " cannot be read";
    std::size_t first = 0, last = words.size();
    if (bySymbol) {
      first = (from - base) / 4;
      last = std::min<std::uint64_t>(last, (std::uint64_t{to} - base + 3) / 4);
    }
    *out += "\n" + s.name + ":\n";
    sim::DisassembleWords(words.data() + first, last - first,
                          base + static_cast<std::uint32_t>(first * 4), cpu, &symbols, out);
    listed = true;
  }
  if (!listed) return what.empty() ? "no code sections" : "'" + what + "' holds no words";
  return {};
}

}  // namespace talvec::tool
