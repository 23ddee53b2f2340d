// `talvec coff FILE`: what the loader will see in a COFF file, through the
// loader's own reader of the format.
#include "coff_listing.h"

#include "coff/coff_format.h"

namespace talvec::tool {

namespace {

const char* VersionName(std::uint16_t version) {
  switch (version) {
    case coff::kVersion0093:
      return "0x0093";
    case coff::kVersionCoff1:
      return "COFF1 (0x00C1)";
    case coff::kVersionCoff2:
      return "COFF2 (0x00C2)";
    default:
      return "unknown";
  }
}

const char* Fate(const coff::ListedSection& s) {
  if (!s.header.HasRawData()) return "no data";
  if (s.header.IsNotLoaded()) {
    if (s.header.flags & coff::kSectionCopy) return "copy: not loaded";
    if (s.header.flags & coff::kSectionNoLoad) return "no-load: not loaded";
    return "dummy: not loaded";
  }
  return s.dataInFile ? "loaded" : "data past end of file";
}

}  // namespace

void ListCoff(const coff::CoffListing& listing, const char* fileName, bool allSymbols,
              std::FILE* out) {
  const auto& h = listing.header;
  std::fprintf(out, "%s\n", fileName);
  std::fprintf(out, "  version      %s, target 0x%04X\n", VersionName(h.versionId), h.targetId);
  std::fprintf(out, "  sections     %u\n", h.sectionCount);
  std::fprintf(out, "  symbols      %d entries at 0x%08X\n", h.symbolCount, h.symbolTableOffset);
  if (listing.hasOptionalHeader) {
    std::fprintf(out, "  entry point  0x%08X\n", listing.optional.entryPoint);
  } else {
    std::fprintf(out, "  entry point  none (not executable)\n");
  }
  std::fprintf(out, "\n  %-20s %-10s %-10s %-10s %-8s %s\n", "section", "address", "size", "offset",
               "flags", "");
  for (const auto& s : listing.sections) {
    std::fprintf(out, "  %-20s 0x%08X 0x%08X 0x%08X 0x%04X   %s\n", s.name.c_str(),
                 s.header.physicalAddress, s.header.size, s.header.rawDataOffset, s.header.flags,
                 Fate(s));
  }
  std::fprintf(out, "\n  %-40s %-10s %s\n", "symbol", "value", allSymbols ? "class type" : "");
  for (const auto& sym : listing.symbols) {
    if (sym.auxiliary || (!allSymbols && !sym.recorded)) continue;
    if (allSymbols) {
      std::fprintf(out, "  %-40s 0x%08X %3u 0x%04X%s\n", sym.name.c_str(), sym.record.value,
                   sym.record.storageClass, sym.record.type, sym.recorded ? "  recorded" : "");
    } else {
      std::fprintf(out, "  %-40s 0x%08X\n", sym.name.c_str(), sym.record.value);
    }
  }
}

}  // namespace talvec::tool
