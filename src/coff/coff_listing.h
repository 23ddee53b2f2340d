// Everything in a COFF file for a listing: the headers, each section with
// its name, each symbol-table entry with its name and whether the loader
// records it, and, when the file does not hold all of that, where the
// reading stopped.  The inspection command prints it and the tool's checks
// of a file before a load are made from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coff/coff_names.h"
#include "coff/coff_records.h"
#include "coff/coff_stream.h"
#include "failure/failure.h"

namespace talvec::coff {

struct ListedSection {
  SectionHeader header;
  std::string name;                  // the 8-byte field, or the string-table name
  NameEnd nameEnd = NameEnd::Whole;  // of a string-table name
  bool dataInFile = false;           // raw data lies wholly inside the file
};

struct ListedSymbol {
  std::int32_t index = 0;  // position in the symbol table
  SymbolRecord record;
  std::string name;
  NameEnd nameEnd = NameEnd::Whole;  // of a string-table name
  bool auxiliary = false;            // an auxiliary entry (its raw fields are not a symbol)
  bool recorded = false;             // what the loader keeps: class, type and name tests
};

struct CoffListing {
  // The file header was read: there is a listing to show, if only in part.
  bool headerRead = false;
  FileHeader header;
  bool hasOptionalHeader = false;
  OptionalHeader optional;
  std::vector<ListedSection> sections;
  std::vector<ListedSymbol> symbols;
  std::uint64_t fileSize = 0;
  // Empty when the file was read to the end of its symbol table; otherwise
  // what stopped the listing ("Not valid COFF file.", "Error reading file.").
  std::string error;
  // Where and why the listing stopped (code None when it did not): the
  // header, the optional header, the section headers or a symbol entry.
  Failure stop;
  // The stop is the table's last entry, an auxiliary one, which the loader
  // does not need: it loads the file all the same.
  bool loaderGoesOn = false;
};

// Reads headers, sections and symbols for a listing.  Stops at the first
// fault and says which in `error` and `stop`; what was read before it stays
// listed.  The symbol entries listed are bounded by what the file holds.
bool ReadCoffListing(CoffStream& stream, CoffListing* listing);

}  // namespace talvec::coff
