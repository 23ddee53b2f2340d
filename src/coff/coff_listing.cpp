#include "coff/coff_listing.h"

#include "coff/coff_faults.h"
#include "coff/symbol_walker.h"

namespace talvec::coff {

namespace {

bool Stop(CoffListing* listing, Failure failure) {
  listing->error =
      failure.code == FailureCode::FileNotCoff ? "Not valid COFF file." : "Error reading file.";
  listing->stop = failure;
  return false;
}

bool ListSections(CoffStream& stream, CoffListing* listing) {
  const FileHeader& h = listing->header;
  const std::uint64_t strings = StringTableStart(h);
  for (std::uint16_t i = 0; i < h.sectionCount; ++i) {
    ListedSection s;
    if (!ReadSectionHeader(stream, h.versionId, &s.header)) {
      return Stop(listing, SectionHeadersCut(h, stream.Size()));
    }
    char name[kStringNameMax + 1];
    SectionName(stream, s.header, strings, name);
    s.name = name;
    if (s.header.NameInStringTable()) {
      s.nameEnd =
          StringNameEnd(stream.Size(), strings, s.header.StringTableOffset(), s.name.size());
    }
    s.dataInFile = stream.Holds(s.header.rawDataOffset, s.header.size);
    listing->sections.push_back(std::move(s));
  }
  return true;
}

bool ListSymbols(CoffStream& stream, CoffListing* listing) {
  SymbolWalker walk(stream, listing->header);
  while (walk.Next()) {
    ListedSymbol s;
    s.index = walk.index();
    s.record = walk.record();
    s.auxiliary = walk.auxiliary();
    if (!s.auxiliary) {
      char name[kStringNameMax + 1];
      walk.Name(name);
      s.name = name;
      if (s.record.NameInStringTable()) s.nameEnd = walk.StringNameEndOf(s.name.size());
      s.recorded = walk.Recordable() && IsRecordableName(name);
    }
    listing->symbols.push_back(std::move(s));
  }
  if (walk.end() == SymbolWalker::End::Complete) return true;
  listing->loaderGoesOn = walk.end() == SymbolWalker::End::CutInLastAuxiliary;
  return Stop(listing, SymbolEntryCut(listing->header, walk.cutEntry(), stream.Size()));
}

}  // namespace

bool ReadCoffListing(CoffStream& stream, CoffListing* listing) {
  *listing = CoffListing{};
  listing->fileSize = stream.Size();
  if (const HeaderStatus status = ReadFileHeader(stream, &listing->header);
      status != HeaderStatus::Ok) {
    return Stop(listing, HeaderRefused(stream, status));
  }
  listing->headerRead = true;
  const FileHeader& h = listing->header;
  if (h.optionalHeaderSize != 0) {
    if (!ReadOptionalHeader(stream, h.optionalHeaderSize, &listing->optional)) {
      return Stop(listing, OptionalHeaderCut(h));
    }
    listing->hasOptionalHeader = true;
  }
  return ListSections(stream, listing) && ListSymbols(stream, listing);
}

}  // namespace talvec::coff
