#include "support/packet_boards.h"

#include "os/fake/fake_os.h"

namespace talvec::test {

std::uint32_t WordAt(const Bytes& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

namespace {

sim::PacketBoardKnobs KnobsFor(int variant) {
  sim::PacketBoardKnobs knobs;
  knobs.variant = variant;
  return knobs;
}

sim::LptHandshakeKnobs HandshakeStartingLow() {
  sim::LptHandshakeKnobs knobs;
  knobs.initialBit7 = false;
  return knobs;
}

}  // namespace

std::vector<WordWrite> WordWrites(const sim::PacketFirmware& firmware) {
  std::vector<WordWrite> writes;
  for (const sim::LdxRequest& request : firmware.requests()) {
    if (request.command() != LDX_CMD_WRITE) continue;
    const Bytes payload = request.payload();
    if (payload.size() < 5) continue;
    const std::uint32_t address = WordAt(payload, 0);
    for (std::uint32_t k = 0; k < payload[4] && 5 + 4 * k + 3 < payload.size(); ++k) {
      writes.push_back({address + 4 * k, WordAt(payload, 5 + 4 * k)});
    }
  }
  return writes;
}

std::vector<std::uint8_t> Commands(const sim::PacketFirmware& firmware) {
  std::vector<std::uint8_t> commands;
  for (const sim::LdxRequest& request : firmware.requests()) commands.push_back(request.command());
  return commands;
}

std::shared_ptr<FakeSerialDevice> AddSerialPacketBoard(const std::string& name, int variant) {
  auto device = std::make_shared<FakeSerialDevice>(KnobsFor(variant));
  device->board().SetReplyPerRead(true);
  os::fake::AddDevice(name, device);
  return device;
}

ParallelPacketRig::ParallelPacketRig(std::uint32_t base, int variant)
    : base_(base), port_(base), board_(memory_, KnobsFor(variant), HandshakeStartingLow()) {
  port_.Attach(&board_);
  port_.Write8(base + 0x402, 0x20);
  board_.onByteTaken = [this](std::uint8_t byte) { incoming.push_back(byte); };
  board_.onReplyByte = [this](bool whole) { replyForms += whole ? 'B' : 'N'; };
}

void ParallelPacketRig::Install() {
  os::fake::SetDirectPorts({
      [this](std::uint32_t port, std::uint8_t value) {
        if (log) accesses.push_back({'W', port - base_, value});
        port_.Write8(port, value);
      },
      [this](std::uint32_t port, std::uint16_t value) { port_.Write16(port, value); },
      [this](std::uint32_t port) {
        const std::uint8_t value = port_.Read8(port);
        if (log) accesses.push_back({'R', port - base_, value});
        return value;
      },
      [this](std::uint32_t port) { return port_.Read16(port); },
  });
}

}  // namespace talvec::test
