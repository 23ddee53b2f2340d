#include "fake_serial_device.h"

namespace talvec::test {

sim::SerialPacketBoard::Clock FakeSerialDevice::DefaultClock() {
  return [] { return os::TickCount(); };
}

FakeSerialDevice::FakeSerialDevice(sim::PacketBoardKnobs knobs, sim::SerialPacketBoard::Clock clock)
    : ownMemory_(std::make_unique<sim::DspMemory>()),
      memory_(*ownMemory_),
      board_(memory_, std::move(knobs), std::move(clock)) {}

FakeSerialDevice::FakeSerialDevice(sim::DspMemory& memory, sim::PacketBoardKnobs knobs,
                                   sim::SerialPacketBoard::Clock clock)
    : memory_(memory), board_(memory_, std::move(knobs), std::move(clock)) {}

bool FakeSerialDevice::GetTimeouts(os::CommTimeouts* t) {
  ++getTimeoutsCalls;
  return !fail.getTimeouts && Device::GetTimeouts(t);
}

bool FakeSerialDevice::SetTimeouts(const os::CommTimeouts& t) {
  if (fail.setTimeouts) return false;
  return Device::SetTimeouts(t);
}

bool FakeSerialDevice::GetState(os::CommState* s) {
  ++getStateCalls;
  return !fail.getState && Device::GetState(s);
}

bool FakeSerialDevice::SetState(const os::CommState& s) {
  if (fail.setState) return false;
  return Device::SetState(s);
}

bool FakeSerialDevice::Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) {
  ++readCalls;
  lastReadSize = size;
  if (fail.read) {
    *bytesRead = 0;
    return false;
  }
  *bytesRead = static_cast<std::uint32_t>(board_.Read(static_cast<std::uint8_t*>(buffer), size));
  return true;
}

bool FakeSerialDevice::Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) {
  ++writeCalls;
  if (fail.write) {
    *bytesWritten = 0;
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  if (writeCalls == shortWriteCall && shortWriteBytes < size) size = shortWriteBytes;
  written.insert(written.end(), bytes, bytes + size);
  writes.emplace_back(bytes, bytes + size);
  board_.Write(bytes, size);
  *bytesWritten = size;
  return true;
}

bool FakeSerialDevice::Purge() {
  if (fail.purge) return false;
  Device::Purge();
  std::uint8_t scrap[256];
  while (board_.Read(scrap, sizeof scrap) != 0) {
  }
  return true;
}

}  // namespace talvec::test
