// The serial carrier under a hostile line that takes every write whole
// (serial_line.h).
#include "fuzz/serial_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return talvec::fuzz::serial::RunSerialInput(data, size, false);
}
