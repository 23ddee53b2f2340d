// The port driver behind libtalvec-portio-raw.so: the processor's port
// instructions, after the kernel has granted the process the I/O addresses
// (ioperm), which takes root or CAP_SYS_RAWIO.  Every register and mode
// works as on a bare port, a 16-bit access is one 16-bit instruction, and
// any address up to 0xFFFF can be reached (PCI and PCIe parallel cards sit
// well above the ISA bases).
//
// Access is asked for in aligned blocks of eight addresses, once per block;
// a refused block reads all ones and ignores writes.  The system calls go
// through RawCalls, so the translation can be checked against a fake.
#pragma once

#include <bitset>
#include <cstdint>

namespace talvec::portio {

class RawCalls {
 public:
  virtual ~RawCalls() = default;
  // 0, or -errno.
  virtual int Ioperm(std::uint32_t from, std::uint32_t count) = 0;
  virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
  virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
  virtual std::uint8_t In8(std::uint16_t port) = 0;
  virtual std::uint16_t In16(std::uint16_t port) = 0;
  // One line for the user, on standard error.
  virtual void Report(const char* line) = 0;
};

class RawDriver {
 public:
  static constexpr std::uint32_t kBlock = 8;

  explicit RawDriver(RawCalls& calls) : calls_(calls) {}

  void Write8(std::uint32_t address, std::uint8_t value);
  void Write16(std::uint32_t address, std::uint16_t value);
  std::uint8_t Read8(std::uint32_t address);
  std::uint16_t Read16(std::uint32_t address);

 private:
  // Whether the bytes [address, address + width) may be used, asking the
  // kernel for the blocks not asked for yet.
  bool Granted(std::uint32_t address, std::uint32_t width);
  bool BlockGranted(std::uint32_t block);

  static constexpr std::uint32_t kBlocks = 0x10000 / kBlock;
  RawCalls& calls_;
  std::bitset<kBlocks> asked_;
  std::bitset<kBlocks> granted_;
  bool said_ = false;
};

}  // namespace talvec::portio
