#include "support/scripted_port.h"

#include <iomanip>

namespace talvec::test {

std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
  static const char* const kNames[] = {"data", "status", "control", "epp-addr", "epp-data"};
  os << (a.write ? "W" : "R") << (a.width == 16 ? "16 " : " ");
  if (a.reg >= 0 && a.reg <= 4) {
    os << kNames[a.reg];
  } else if (a.reg == 0x402) {
    os << "ecr";
  } else {
    os << "base" << std::showpos << a.reg << std::noshowpos;
  }
  return os << " 0x" << std::hex << std::uppercase << a.value << std::dec << std::nouppercase;
}

void ScriptedPort::Write8(std::uint32_t port, std::uint8_t value) {
  log_.push_back({Reg(port), true, 8, value});
}

void ScriptedPort::Write16(std::uint32_t port, std::uint16_t value) {
  log_.push_back({Reg(port), true, 16, value});
}

std::uint8_t ScriptedPort::Read8(std::uint32_t port) {
  const std::int64_t reg = Reg(port);
  const auto value = static_cast<std::uint8_t>(reg == 1 && status ? status() : Answer(reg) & 0xFF);
  log_.push_back({reg, false, 8, value});
  return value;
}

std::uint16_t ScriptedPort::Read16(std::uint32_t port) {
  const std::int64_t reg = Reg(port);
  const std::uint16_t value = Answer(reg);
  log_.push_back({reg, false, 16, value});
  return value;
}

os::fake::PortHandler ScriptedPort::Handler() {
  return {
      [this](std::uint32_t p, std::uint8_t v) { Write8(p, v); },
      [this](std::uint32_t p, std::uint16_t v) { Write16(p, v); },
      [this](std::uint32_t p) { return Read8(p); },
      [this](std::uint32_t p) { return Read16(p); },
  };
}

void ScriptedPort::Queue(std::int64_t reg, std::initializer_list<std::uint16_t> values) {
  auto& q = queues_[reg];
  q.insert(q.end(), values.begin(), values.end());
}

std::size_t ScriptedPort::Count(std::int64_t reg, bool write) const {
  std::size_t n = 0;
  for (const auto& a : log_) n += (a.reg == reg && a.write == write) ? 1 : 0;
  return n;
}

std::vector<PortAccess> ScriptedPort::Writes() const {
  std::vector<PortAccess> writes;
  for (const auto& a : log_) {
    if (a.write) writes.push_back(a);
  }
  return writes;
}

std::uint16_t ScriptedPort::Answer(std::int64_t reg) {
  auto q = queues_.find(reg);
  if (q != queues_.end() && !q->second.empty()) {
    const std::uint16_t v = q->second.front();
    q->second.pop_front();
    return v;
  }
  auto d = defaults_.find(reg);
  return d != defaults_.end() ? d->second : 0xFFFF;
}

}  // namespace talvec::test
