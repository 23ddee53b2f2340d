// What is wrong with a COFF file, and where, as the loader would meet it:
// read with the loader's own reader (coff/coff_format.h), each fault named
// with the section, the symbol entry or the byte offset it concerns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coff/coff_format.h"

namespace talvec::tool {

struct FileFault {
  // The loader fails on it (a section it cannot read, a symbol table it
  // cannot finish); otherwise it loads the file all the same.
  bool stopsLoad = false;
  std::string text;
};

struct CoffInspection {
  bool opened = false;
  std::string openError;  // why the file could not be read at all
  std::uint64_t fileSize = 0;
  coff::CoffListing listing;
  std::vector<FileFault> faults;
  // An executable's sections the loader writes to the DSP, and its symbols
  // the loader records.
  std::vector<const coff::ListedSection*> Loaded() const;
  std::size_t RecordedSymbols() const;
  bool Defines(const char* name) const;
  bool FindRecorded(const std::string& name, std::uint32_t* value) const;
};

// Refuses a path that is not a regular file (a FIFO would block the open, a
// device never ends) before anything opens it.  Empty when it is one.
std::string NotARegularFile(const char* path);

CoffInspection InspectCoff(const char* path);

// The bits of a section's word `k` that come from the file: all but the
// pad bytes of a last word the section's size cuts short.
std::uint32_t FileBytesMask(const coff::SectionHeader& header, std::size_t k);

// The first loaded section with words at 0x0-0x1F that the loader's reset
// vector replaces by other words (a program whose .text begins at 0), or
// empty.  Empty too when the program's own words there also branch to the
// entry point (reset_slot.h), and for a program whose entry point is in
// that fetch packet: it keeps its words.
std::string SectionUnderResetVector(const CoffInspection& file, const char* path);

// What a symbol table of `capacity` entries with names cut at `nameMax`
// characters cannot keep of the file's recorded symbols: one line for
// symbols past its end, one for names that are the same as an earlier
// one's once cut (a look-up finds the earlier).  Empty when it keeps all.
std::vector<std::string> SymbolTableLimits(const CoffInspection& file, std::size_t capacity,
                                           std::size_t nameMax);

}  // namespace talvec::tool
