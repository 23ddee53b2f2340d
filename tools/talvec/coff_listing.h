#pragma once

#include <cstdio>

namespace talvec::tool {

// Prints the headers, sections and symbols of a COFF file; returns the exit
// status (0 when the file was read to the end of its symbol table).
int ListCoff(const char* fileName, bool allSymbols, std::FILE* out);

}  // namespace talvec::tool
