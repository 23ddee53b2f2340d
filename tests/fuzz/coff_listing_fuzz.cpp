// The COFF reader's listing (what the inspection command prints) on
// arbitrary bytes from memory.  Besides what the sanitizers catch, checks
// that what it lists is consistent with the bytes it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "coff/coff_format.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "coff_listing_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talvec::coff;
  CoffStream stream;
  stream.OpenMemory(data, size);
  CoffListing listing;
  const bool ok = ReadCoffListing(stream, &listing);
  Check(ok == listing.error.empty(), "result and error disagree");
  Check(listing.sections.size() <= listing.header.sectionCount, "more sections than the header");
  Check(listing.sections.size() * kSectionHeaderSizeShort <= size, "sections beyond the data");
  Check(listing.symbols.size() * kSymbolEntrySize <= size, "symbols beyond the data");
  for (const ListedSection& s : listing.sections) {
    Check(s.name.size() <= kStringNameMax, "section name too long");
    Check(s.dataInFile == stream.Holds(s.header.rawDataOffset, s.header.size),
          "data-in-file flag wrong");
  }
  for (const ListedSymbol& y : listing.symbols) {
    Check(y.name.size() <= kStringNameMax, "symbol name too long");
    if (y.recorded) Check(IsRecordableName(y.name.c_str()), "recorded name fails the filter");
  }
  return 0;
}
