// A simulated board plugged into the test build of the library.
//
// SimHarness builds a sim::SimBoard for the caller's variant and knobs and
// attaches it the way a host attaches a real board: it installs a port
// driver library "DLPORTIO.DLL" whose four entry points are the board's
// port, binds it with test::StartUp(false), and registers the devices
// "LPT1:", "LPT2:" and "LPT3:" so that opening the parallel link succeeds.
// From then on every port primitive of the library reaches the simulated
// port, and tests look at the board through memory(), port() (with its
// access log), core() and hpiLink().
//
// Constructing a harness starts from a fresh board object and platform
// layer (test::FreshBoard()): NT family, no boxes, no devices but the three
// above.  The library's own settings (variant, port, mode) are the caller's:
// set them through the exports, or with Select().
//
// Which cable the port carries is the SimBoard's decision by variant: the
// parallel HPI link for 0 and 1, the packet link's parallel carrier for 2
// and 4 (sim::ParallelPacketBoard, board().packetLink()), nothing for the serial variants 3 and
// 5, whose boards sit behind a "COMn:" device instead (support/
// fake_serial_device.h; register one with os::fake::AddDevice).
//
// The driver's entry points are plain functions, so they reach the board
// through the harness that is current: the one constructed last and still
// alive (harnesses nest).  With no harness alive the entry points read 0xFF
// and drop writes, as an unplugged port would.
#pragma once

#include <cstdint>

#include "board_calls.h"
#include "sim/board/sim_board.h"

namespace talvec::test {

class SimHarness {
 public:
  explicit SimHarness(const sim::SimBoardConfig& config);
  explicit SimHarness(int variant = 0, const sim::HpiLinkKnobs& knobs = {});
  ~SimHarness();
  SimHarness(const SimHarness&) = delete;
  SimHarness& operator=(const SimHarness&) = delete;

  // The library's settings for this board: dspVersion = the board's variant,
  // lptBase = the board's port base, and the given mode through setLptMode
  // (TALVEC_setDSP and TALVEC_setLptPort would do the same).
  void Select(std::int32_t mode);

  // Whether StartUp bound the simulated driver.
  bool startedUp() const { return startedUp_; }

  sim::SimBoard& board() { return board_; }
  sim::DspMemory& memory() { return board_.memory(); }
  sim::SimLptPort& port() { return board_.port(); }
  sim::C6000Core& core() { return board_.core(); }
  // The parallel HPI link of variants 0 and 1; null for the others.
  sim::ParallelHpiBoard* hpiLink() { return board_.hpiLink(); }

  // The harness the driver entry points reach, or null.
  static SimHarness* Current();

 private:
  sim::SimBoard board_;
  SimHarness* previous_;
  bool startedUp_ = false;
};

}  // namespace talvec::test
