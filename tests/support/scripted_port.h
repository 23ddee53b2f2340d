// A parallel port for traffic tests: it records every access the library
// makes through the port primitives, relative to a base address, and answers
// reads from per-register scripts.
//
// Each register has a queue of answers; a read takes the next one, and once
// the queue is empty it gets the register's default.  The status register's
// default is 0x80 (ready), every other register's 0xFF.  A test can instead
// give a function that answers status reads, for boards whose answer depends
// on what came before.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <vector>

#include "os/fake/fake_os.h"

namespace talvec::test {

struct PortAccess {
  std::int64_t reg;  // port address minus the base: 0 data, 1 status, ... 0x402 ECR
  bool write;
  std::uint8_t width;  // 8 or 16
  std::uint16_t value;
  bool operator==(const PortAccess&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PortAccess& access);

// Builders for expected traffic.
inline PortAccess W(std::int64_t reg, std::uint16_t value) { return {reg, true, 8, value}; }
inline PortAccess R(std::int64_t reg, std::uint16_t value) { return {reg, false, 8, value}; }
inline PortAccess W16(std::int64_t reg, std::uint16_t value) { return {reg, true, 16, value}; }
inline PortAccess R16(std::int64_t reg, std::uint16_t value) { return {reg, false, 16, value}; }

class ScriptedPort {
 public:
  explicit ScriptedPort(std::uint32_t base = 0x378) : base_(base) {}

  // The port's primitives, as a driver library or the port instructions
  // would reach them.
  void Write8(std::uint32_t port, std::uint8_t value);
  void Write16(std::uint32_t port, std::uint16_t value);
  std::uint8_t Read8(std::uint32_t port);
  std::uint16_t Read16(std::uint32_t port);

  // A handler for the fake platform layer's direct port instructions (the
  // path the primitives take until a driver is bound).  The port must
  // outlive its use.
  os::fake::PortHandler Handler();
  // Installs Handler() as the direct ports.
  void InstallDirect() { os::fake::SetDirectPorts(Handler()); }

  // Answers.
  void Queue(std::int64_t reg, std::initializer_list<std::uint16_t> values);
  void SetDefault(std::int64_t reg, std::uint16_t value) { defaults_[reg] = value; }
  // Answers status reads instead of the queue and default (null: off).
  std::function<std::uint8_t()> status;

  const std::vector<PortAccess>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Accesses matching a register and direction.
  std::size_t Count(std::int64_t reg, bool write) const;
  // The accesses that are writes, in order.
  std::vector<PortAccess> Writes() const;

 private:
  std::uint16_t Answer(std::int64_t reg);
  std::int64_t Reg(std::uint32_t port) const {
    return static_cast<std::int64_t>(port) - static_cast<std::int64_t>(base_);
  }

  std::uint32_t base_;
  std::map<std::int64_t, std::deque<std::uint16_t>> queues_;
  std::map<std::int64_t, std::uint16_t> defaults_{{1, 0x80}};
  std::vector<PortAccess> log_;
};

}  // namespace talvec::test
