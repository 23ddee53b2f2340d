// What is wrong with a COFF file and where, as a Failure: one wording for
// the loader, which stops at the fault, and for the listing, which records
// where it stopped.  The detail is a sentence a person can act on; `value`
// is the byte offset of the fault in the file.
#pragma once

#include <cstdint>

#include "coff/coff_records.h"
#include "coff/coff_stream.h"
#include "failure/failure.h"

namespace talvec::coff {

// The file header refused (FileNotCoff) or cut short (FileReadFailed); the
// first bytes tell an ELF file from other files.
Failure HeaderRefused(CoffStream& stream, HeaderStatus status);
// The file ends inside the optional header.
Failure OptionalHeaderCut(const FileHeader& header);
// The file ends inside the section headers.
Failure SectionHeadersCut(const FileHeader& header, std::uint64_t fileSize);
// A section's raw data runs past the end of the file.
Failure SectionDataPastEnd(const char* name, const SectionHeader& section, std::uint64_t fileSize);
// Symbol entry `entry` is not wholly in the file.
Failure SymbolEntryCut(const FileHeader& header, std::int32_t entry, std::uint64_t fileSize);

}  // namespace talvec::coff
