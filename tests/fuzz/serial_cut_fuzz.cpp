// The serial carrier under a hostile line that may also cut the host's
// writes part-way (serial_line.h): the board keeps the part of a request it
// got, so the link's completing of a request it could not send whole, and
// whatever the board answers to what it then holds, are what this explores.
#include "fuzz/serial_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return talvec::fuzz::serial::RunSerialInput(data, size, true);
}
