// One simulated board as a host sees it from the PC: the DSP memory, the
// C6000 core that runs from it, and the PC's parallel port at its base
// address with the board's cable plugged in.  Tests, the port-driver
// stand-in library and the command-line tool all build one of these.
//
// The cable depends on the board variant:
//   0, 1  the parallel HPI link (ParallelHpiBoard); DSPINT starts the core
//   2, 4  the packet link over the parallel port (ParallelPacketBoard);
//         LDX_CMD_RUN starts the core, LDX_CMD_RESET resets it
//   3, 5  serial boards: nothing on the parallel port (their firmware sits
//         behind a serial device, sim/serial_packet_board.h)
#pragma once

#include <cstdint>
#include <memory>

#include "sim/c6000_core.h"
#include "sim/dsp_memory.h"
#include "sim/lpt_port.h"
#include "sim/packet_firmware.h"
#include "sim/parallel_hpi_board.h"
#include "sim/parallel_packet_board.h"

namespace talvec::sim {

struct SimBoardConfig {
  int variant = 0;
  std::uint32_t base = 0x378;
  // Knobs of the parallel HPI link (variants 0 and 1).
  HpiLinkKnobs hpiLink;
  // Knobs of the packet board on the parallel port (variants 2 and 4); its
  // variant is taken from `variant`.
  PacketBoardKnobs packetLink;
  LptHandshakeKnobs packetHandshake;
};

// Cycle budget the core gets each time the host starts it.
inline constexpr std::uint64_t kStartCycleBudget = 100000;

class SimBoard {
 public:
  explicit SimBoard(const SimBoardConfig& config = {});
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  const SimBoardConfig& config() const { return config_; }
  DspMemory& memory() { return memory_; }
  C6000Core& core() { return core_; }
  SimLptPort& port() { return port_; }
  // The cable on the port (null when nothing is attached).
  LptCable* cable() { return cable_.get(); }
  // The parallel HPI link of variants 0 and 1 (null for other variants).
  ParallelHpiBoard* hpiLink() { return hpiLink_; }
  // The packet board of variants 2 and 4 (null for other variants).
  ParallelPacketBoard* packetLink() { return packetLink_; }

  // The port primitives, as a port driver library offers them.
  void Write8(std::uint32_t port, std::uint8_t value) { port_.Write8(port, value); }
  void Write16(std::uint32_t port, std::uint16_t value) { port_.Write16(port, value); }
  std::uint8_t Read8(std::uint32_t port) { return port_.Read8(port); }
  std::uint16_t Read16(std::uint32_t port) { return port_.Read16(port); }

 private:
  SimBoardConfig config_;
  DspMemory memory_;
  C6000Core core_;
  SimLptPort port_;
  std::unique_ptr<LptCable> cable_;
  ParallelHpiBoard* hpiLink_ = nullptr;        // cable_, when it is the HPI link
  ParallelPacketBoard* packetLink_ = nullptr;  // cable_, when it is the packet link
};

}  // namespace talvec::sim
