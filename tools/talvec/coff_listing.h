#pragma once

#include <cstdio>

#include "coff/coff_format.h"

namespace talvec::tool {

// Prints the headers, sections and symbols of a COFF file as the loader's
// reader gathered them.
void ListCoff(const coff::CoffListing& listing, const char* fileName, bool allSymbols,
              std::FILE* out);

}  // namespace talvec::tool
