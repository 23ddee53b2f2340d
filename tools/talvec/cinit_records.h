// The .cinit section of a program linked for load-time initialisation (a
// copy section the DSP never gets) and the records it holds: what TI's
// loader copies into memory after the sections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coff_check.h"

namespace talvec::tool {

// One initialisation record: `data` goes to DSP byte address `address`.
struct CinitRecord {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
};

// The .cinit section with the copy flag, or null when the program has none
// (it initialises its own variables, or has none to initialise).
const coff::ListedSection* CopyCinitSection(const CoffInspection& file);

// The records of a .cinit section's bytes: each a 32-bit byte count, a
// 32-bit address and the bytes, the next record at the following multiple
// of 8; a count of 0, or the section's end, ends them.  Empty, with the
// fault in `error`, when a record runs past the section's end.
std::vector<CinitRecord> ParseCinit(const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace talvec::tool
