// The simulator's packet boards attached the way the packet-link tests want
// them, byte by byte: a serial board behind "COMn:" whose replies each come
// in reads of their own, and a parallel-port board behind the direct port
// instructions with every access recorded.  The boards are the simulator's
// own (sim::SerialPacketBoard, sim::ParallelPacketBoard); tests script unusual replies
// through the firmware's reply hook, answer limit and unasked bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/lpt_port.h"
#include "sim/board/packet_firmware.h"
#include "sim/board/parallel_packet_board.h"
#include "sim/chip/dsp_memory.h"
#include "support/fake_serial_device.h"

namespace talvec::test {

using Bytes = std::vector<std::uint8_t>;

// A well-formed packet: FA, tag, length, command, payload, check1, check2.
inline Bytes Packet(std::uint8_t tag, std::uint8_t command, const Bytes& payload = {}) {
  return sim::BuildLdxPacket(tag, command, payload);
}

using WordWrite = sim::RegisterWrite;

// The word at `at` in packet bytes, least significant byte first.
std::uint32_t WordAt(const Bytes& bytes, std::size_t at);

// Every word of every write request the firmware received, in order.
std::vector<WordWrite> WordWrites(const sim::PacketFirmware& firmware);
// The command byte of every request the firmware received.
std::vector<std::uint8_t> Commands(const sim::PacketFirmware& firmware);

// A serial packet board installed under `name`.
std::shared_ptr<FakeSerialDevice> AddSerialPacketBoard(const std::string& name, int variant = 3);

// One access of the host to the parallel port, relative to the base.
struct HandshakeAccess {
  char kind;  // 'W' write, 'R' read
  std::uint32_t reg;
  std::uint8_t value;
  bool operator==(const HandshakeAccess&) const = default;
};

// A parallel-port packet board on a simulated port.  The port starts in
// PS/2 byte mode, so that whole-byte replies can be read whatever mode the
// test gives the library; status bit 7 starts low.
class ParallelPacketRig {
 public:
  explicit ParallelPacketRig(std::uint32_t base = 0x378, int variant = 2);
  ParallelPacketRig(const ParallelPacketRig&) = delete;
  ParallelPacketRig& operator=(const ParallelPacketRig&) = delete;
  // Puts the port behind the direct port instructions.
  void Install();

  sim::PacketFirmware& firmware() { return board_.firmware(); }
  sim::LptHandshakeKnobs& handshake() { return board_.handshake(); }
  sim::SimLptPort& port() { return port_; }
  sim::DspMemory& memory() { return memory_; }

  std::vector<std::uint8_t> incoming;  // every byte the board took from the host
  // How each reply byte went out: 'N' two nibbles, 'B' whole.
  std::string replyForms;
  bool log = false;
  std::vector<HandshakeAccess> accesses;

 private:
  std::uint32_t base_;
  sim::DspMemory memory_;
  sim::SimLptPort port_;
  sim::ParallelPacketBoard board_;
};

}  // namespace talvec::test
