// Writes the demo program (tests/support/demo_program.h): a C6000
// executable that counts the milliseconds of its own time in word 0 of its
// HPI block, from a timer interrupt, and shows the count on the LEDs.
//
//   talvec-make-demo-program OUT.out
#include <cstdio>

#include "support/demo_program.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.out\n", argv[0]);
    return 2;
  }
  const auto bytes = talvec::test::CountingProgram().Build();
  if (!talvec::test::WriteFileBytes(argv[1], bytes)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", argv[1], bytes.size());
  return 0;
}
