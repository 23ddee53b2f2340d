#include "raw_driver.h"

#include <cstdio>
#include <cstring>

namespace talvec::portio {

bool RawDriver::BlockGranted(std::uint32_t block) {
  if (!asked_[block]) {
    asked_[block] = true;
    const int rc = calls_.Ioperm(block * kBlock, kBlock);
    granted_[block] = rc == 0;
    if (rc != 0 && !said_) {
      said_ = true;
      char line[200];
      std::snprintf(line, sizeof line,
                    "libtalvec-portio-raw: the kernel refused I/O port access at 0x%X (%s); port "
                    "instructions need root or CAP_SYS_RAWIO",
                    block * kBlock, std::strerror(-rc));
      calls_.Report(line);
    }
  }
  return granted_[block];
}

bool RawDriver::Granted(std::uint32_t address, std::uint32_t width) {
  if (address > 0x10000 - width) return false;  // beyond the I/O space
  const std::uint32_t first = address / kBlock;
  const std::uint32_t last = (address + width - 1) / kBlock;
  for (std::uint32_t b = first; b <= last; ++b) {
    if (!BlockGranted(b)) return false;
  }
  return true;
}

void RawDriver::Write8(std::uint32_t address, std::uint8_t value) {
  if (Granted(address, 1)) calls_.Out8(static_cast<std::uint16_t>(address), value);
}

void RawDriver::Write16(std::uint32_t address, std::uint16_t value) {
  if (Granted(address, 2)) calls_.Out16(static_cast<std::uint16_t>(address), value);
}

std::uint8_t RawDriver::Read8(std::uint32_t address) {
  return Granted(address, 1) ? calls_.In8(static_cast<std::uint16_t>(address)) : 0xFF;
}

std::uint16_t RawDriver::Read16(std::uint32_t address) {
  return Granted(address, 2) ? calls_.In16(static_cast<std::uint16_t>(address)) : 0xFFFF;
}

}  // namespace talvec::portio
