// What a C6000 chip puts beside its CPU, and where: the timers, the
// interrupt selector and the serial ports, with their registers' addresses
// and the selector events they raise.  The board builds the chip's devices
// from its profile; a chip with a third timer or another port is another
// profile, not another branch in a device.  The addresses themselves are
// the register table shared with the library (src/board/c6000_registers.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/board/c6000_registers.h"

namespace talvec::sim {

// A timer: control, period and count registers from `base`; `event` is its
// selector event (TINTn); it counts once every `cyclesPerTick` CPU cycles.
struct TimerPlace {
  std::uint32_t base = 0;
  int event = 0;
  std::uint32_t cyclesPerTick = 4;
};

// The interrupt selector's three registers and the mapping at reset.
struct SelectorPlace {
  std::uint32_t muxHigh = 0, muxLow = 0, extPolarity = 0;
  std::uint32_t muxHighReset = 0, muxLowReset = 0;
};

// A McBSP: its control registers from `base`, DRR/DXR again at `dataPort`
// (the port's EDMA address), its XINT and RINT selector events; its
// sample-rate generator counts CPU cycles divided by `generatorDivider`.
struct McBspPlace {
  std::uint32_t base = 0, dataPort = 0;
  int transmitEvent = 0, receiveEvent = 0;
  std::uint32_t generatorDivider = 2;
};

// The EDMA: its parameter RAM, channel registers and QDMA registers, its
// channel count and the selector event of its completion interrupt.  A
// chip with event selector registers maps events to channels through
// them, one without gives channel n event n; `chainable` holds the
// channels a completion code may start.  With more than 16 channels the
// completion code has two more bits (TCCM), the registers of channels
// 32-63 are there and an entry may also complete after each event but its
// last (ATCINT, ATCC).
struct EdmaPlace {
  std::uint32_t paramBase = 0, registerEnd = 0, qdmaBase = 0;
  int channels = 0;  // 0: the chip has none
  int event = 0;
  bool eventSelector = true;
  std::uint64_t chainable = 0;
};

struct ChipProfile {
  const char* name = "";
  static constexpr std::size_t kMaxTimers = 4;
  TimerPlace timers[kMaxTimers] = {};
  std::size_t timerCount = 0;
  SelectorPlace selector;
  static constexpr std::size_t kMaxMcBsps = 4;
  McBspPlace mcbsps[kMaxMcBsps] = {};
  std::size_t mcbspCount = 0;
  EdmaPlace edma;
};

// The C6713 of the parallel boards (whose map the packet boards' parts
// share for these devices).
inline constexpr ChipProfile kC6713 = {
    "C6713",
    {{c6000::kTimerBase[0], c6000::kEventTimer[0]}, {c6000::kTimerBase[1], c6000::kEventTimer[1]}},
    2,
    {c6000::kMuxHigh, c6000::kMuxLow, c6000::kExtPolarity, c6000::kMuxHighReset,
     c6000::kMuxLowReset},
    {{c6000::kMcbspBase[0], c6000::kMcbspDataPort[0], c6000::kEventMcbspTransmit[0],
      c6000::kEventMcbspReceive[0]},
     {c6000::kMcbspBase[1], c6000::kMcbspDataPort[1], c6000::kEventMcbspTransmit[1],
      c6000::kEventMcbspReceive[1]}},
    2,
    {c6000::kEdmaParamBase, c6000::kEdmaRegisterEnd, c6000::kQdmaBase, 16, c6000::kEventEdma, true,
     0x0F00},  // channels 8-11 chain
};

}  // namespace talvec::sim
