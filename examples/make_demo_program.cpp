// Writes the demo program: a small C6000 executable laid out as the TI
// linker lays one out (interrupt vectors, .text with _c_int00 at the entry
// point, .cinit linked for run-time auto-initialisation, constants, an HPI
// block the host can find through "_HPI_Block", uninitialised sections and
// debug sections that are never loaded).
//
//   talvec-make-demo-program OUT.out
#include <cstdio>

#include "support/coff_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.out\n", argv[0]);
    return 2;
  }
  talvec::test::TypicalProgramOptions options;
  options.entryPoint = 0x00000400;
  options.hpiBlock = 0x00020000;
  const auto bytes = talvec::test::TypicalProgram(options).Build();
  if (!talvec::test::WriteFileBytes(argv[1], bytes)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", argv[1], bytes.size());
  return 0;
}
