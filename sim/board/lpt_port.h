// A simulated PC parallel port: the host-side registers at a base address
// (data, status, control, EPP address, EPP data 8/16 bits, and the extended
// control register at base + 0x402), and the cable to a board behind it.
//
// The port is strict the way the hardware is:
//  - EPP address and data cycles reach the board only while the ECR selects
//    EPP mode (bits 7-5 = 100); otherwise they do nothing and EPP reads give
//    0xFF.
//  - the data register reads the board's lines only while the ECR selects
//    PS/2 byte mode (bits 7-5 = 001) and the control register has turned the
//    lines to input (bit 5); otherwise it reads back the host's own latch.
//  - the status register shows the board's status lines; bit 7 is the
//    board's ready / handshake line.
//  - accesses outside the port's registers touch nothing; reads give 0xFF.
//
// Every access is recorded in the access log (register, width, direction,
// value), which tests compare with the traffic a host must produce.
#pragma once

#include <cstdint>
#include <vector>

#include "src/port/lpt_registers.h"

namespace talvec::sim {

// The board's side of the cable.  The port calls these as the host drives it.
class LptCable {
 public:
  virtual ~LptCable() = default;
  // The host wrote the data register (the data lines, when driven by host).
  virtual void HostData(std::uint8_t value) = 0;
  // The host wrote the control register; the full new value.
  virtual void HostControl(std::uint8_t value) = 0;
  // The host reads status: the board gives its status lines (bits 3-7 as the
  // host reads them; bits 0-2 are ignored by the port and read 0).
  virtual std::uint8_t Status() = 0;
  // The host reads the data register with the lines turned to input.
  virtual std::uint8_t BoardData() = 0;
  // EPP cycles (only in EPP mode).
  virtual void EppAddressWrite(std::uint8_t value) = 0;
  virtual void EppDataWrite8(std::uint8_t value) = 0;
  virtual void EppDataWrite16(std::uint16_t value) = 0;
  virtual std::uint8_t EppDataRead8() = 0;
  virtual std::uint16_t EppDataRead16() = 0;
};

enum class LptReg : std::uint8_t { Data, Status, Control, EppAddress, EppData, Ecr, Other };

struct LptAccess {
  LptReg reg;
  std::uint8_t width;  // 8 or 16
  bool write;
  std::uint16_t value;
  std::uint32_t port;  // the I/O address used
  bool operator==(const LptAccess&) const = default;
};

class SimLptPort {
 public:
  explicit SimLptPort(std::uint32_t base = 0x378) : base_(base) {}

  void Attach(LptCable* cable) { cable_ = cable; }
  std::uint32_t base() const { return base_; }
  void SetBase(std::uint32_t base) { base_ = base; }

  // The four port primitives, as a port driver library offers them.
  void Write8(std::uint32_t port, std::uint8_t value);
  void Write16(std::uint32_t port, std::uint16_t value);
  std::uint8_t Read8(std::uint32_t port);
  std::uint16_t Read16(std::uint32_t port);

  std::uint8_t ecr() const { return ecr_; }
  std::uint8_t control() const { return control_; }
  std::uint8_t dataLatch() const { return data_; }
  bool eppMode() const { return (ecr_ & kLptEcrModeMask) == kLptEcrEpp; }
  bool byteMode() const { return (ecr_ & kLptEcrModeMask) == kLptEcrByte; }

  // The access log; off by default (tests that compare traffic turn it on).
  void SetLogging(bool on) { logging_ = on; }
  const std::vector<LptAccess>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Total accesses since construction, whether logged or not.
  std::uint64_t accessCount() const { return accesses_; }

 private:
  LptReg Decode(std::uint32_t port) const;
  void Record(LptReg reg, std::uint8_t width, bool write, std::uint16_t value, std::uint32_t port);

  std::uint32_t base_;
  LptCable* cable_ = nullptr;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0;
  std::uint8_t ecr_ = 0;
  bool logging_ = false;
  std::vector<LptAccess> log_;
  std::uint64_t accesses_ = 0;
};

}  // namespace talvec::sim
