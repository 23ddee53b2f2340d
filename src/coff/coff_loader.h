// The COFF loader: puts a TMS320C6000 executable into DSP memory.  Each
// loadable section goes to its load address with one write, a reset vector
// that branches to the entry point goes to address 0 (unless the entry point
// is in that first fetch packet itself), and the program's global symbols
// go into a symbol table.  Nothing is relocated, no auto-initialisation
// record is processed (programs are linked with -c, so their .cinit is
// copied by the program's own start-up code), and the DSP is not started.
//
// The loader knows nothing of boards: DSP memory and the symbol table are
// reached through the two plain structures below, so it runs as well
// against a board's link as against a test's recording.
#pragma once

#include <cstddef>
#include <cstdint>

#include "coff/coff_stream.h"
#include "failure/failure.h"

namespace talvec::coff {

// Where the sections and the reset vector go.  `write` puts byteCount / 4
// words (rounded down) from `words` at consecutive DSP word addresses from
// `address`, word k being bytes 4k to 4k+3 with the first least
// significant; false when they could not be written.
struct MemoryWriter {
  void* self = nullptr;
  bool (*write)(void* self, std::uint32_t address, std::uint32_t byteCount,
                const std::uint32_t* words) = nullptr;
};

// Where the symbols go.  `clear` empties the table (called once the
// sections and the reset vector are in memory); `add` records a name of
// `length` characters and its value, false when the table is full.
struct SymbolSink {
  void* self = nullptr;
  void (*clear)(void* self) = nullptr;
  bool (*add)(void* self, const char* name, std::size_t length, std::uint32_t value) = nullptr;
};

struct LoadResult {
  // The optional header was read up to the entry point.
  bool entryPointRead = false;
  std::uint32_t entryPoint = 0;
  // The reset vector was due but could not be written; the load went on.
  bool resetVectorFailed = false;
};

// Loads the file open in `stream`.  A failure leaves the sections written
// before it in memory; the symbol table is cleared only once the sections
// and the reset vector are written, and keeps what was recorded before a
// failure in the symbol pass.  The failure's value is the byte offset of
// the fault in the file, or the DSP address of a write that failed.
Failure Load(CoffStream& stream, const MemoryWriter& memory, const SymbolSink& symbols,
             LoadResult* result);

// Opens `fileName` for reading as raw bytes and loads it; every failure
// names the file as its subject.
Failure LoadFile(const char* fileName, const MemoryWriter& memory, const SymbolSink& symbols,
                 LoadResult* result);

}  // namespace talvec::coff
