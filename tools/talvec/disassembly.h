// `talvec coff --disassemble`: a program's code in TI's assembly syntax,
// with its symbols as labels.
#pragma once

#include <string>

#include "coff_check.h"
#include "sim/core/c6000_disasm.h"

namespace talvec::tool {

// The symbols of a program that name places in it: its functions, their
// labels and its data objects (not the section names).
sim::SymbolMap ProgramSymbols(const CoffInspection& file);

// Lists the code sections of `path` (all of them, or the one named
// `what`, or the words from the symbol `what` to the next symbol) as
// `cpu` decodes them to `out`; an empty string when it listed, else why not.
std::string DisassembleFile(const char* path, const CoffInspection& file, const std::string& what,
                            const sim::CpuProfile& cpu, std::string* out);

}  // namespace talvec::tool
