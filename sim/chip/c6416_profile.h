// The C6416 of the C64x boards (variants 4 and 5): the C6713's two timers
// and two McBSPs at the same addresses, a third of each beside them, and
// both timers and the sample-rate generators counting from a slower
// peripheral clock than the C6713's (CPU/8 and CPU/4); the EDMA of the
// C64x, with 64 channels.
#pragma once

#include "sim/chip/chip_profile.h"

namespace talvec::sim {

inline constexpr ChipProfile kC6416 = {
    "C6416",
    {{c6000::kTimerBase[0], c6000::kEventTimer[0], 8},
     {c6000::kTimerBase[1], c6000::kEventTimer[1], 8},
     {c6000::kTimer2Base, c6000::kEventTimer2, 8}},
    3,
    {c6000::kMuxHigh, c6000::kMuxLow, c6000::kExtPolarity, c6000::kMuxHighResetC6416,
     c6000::kMuxLowReset},
    {{c6000::kMcbspBase[0], c6000::kMcbspDataPort[0], c6000::kEventMcbspTransmit[0],
      c6000::kEventMcbspReceive[0], 4},
     {c6000::kMcbspBase[1], c6000::kMcbspDataPort[1], c6000::kEventMcbspTransmit[1],
      c6000::kEventMcbspReceive[1], 4},
     {c6000::kMcbsp2Base, c6000::kMcbsp2DataPort, c6000::kEventMcbsp2Transmit,
      c6000::kEventMcbsp2Receive, 4}},
    3,
    // The C64x EDMA: 64 channels at fixed events, any of them chained.
    {c6000::kEdmaParamBase, c6000::kEdmaRegisterEnd, c6000::kQdmaBase, 64, c6000::kEventEdma, false,
     ~std::uint64_t{0}},
};

}  // namespace talvec::sim
