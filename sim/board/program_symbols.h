// The symbols of a program file that name places in it (functions, their
// labels, data objects; not section names or the compiler's local
// labels), for listings, stops and profiles.
#pragma once

#include "coff/coff_format.h"
#include "sim/core/c6000_disasm.h"

namespace talvec::sim {

// With `globalOnly`, only the external symbols: the functions and objects
// a profile counts by (an assembly file's own labels would split them).
SymbolMap ProgramSymbols(const coff::CoffListing& listing, bool globalOnly = false);
// Reads them from a COFF file; empty when it cannot be read.
SymbolMap ReadProgramSymbols(const char* path, bool globalOnly = false);

}  // namespace talvec::sim
