// A memory-mapped peripheral beside the simulated core (a serial port, a
// codec, a board register).  The core routes its loads and stores inside
// [base, base + size) to the device with the cycle they happen at, and
// folds the device's next event into the one horizon it runs to: when that
// cycle comes the core calls `advance`, which may raise interrupt-selector
// events through an event line (event_line.h).
//
// A plain structure of function pointers, so the core's hot path calls a
// device without virtual dispatch; `self` is handed back to every call.
#pragma once

#include <cstdint>

namespace talvec::sim {

struct SimDevice {
  std::uint32_t base = 0, size = 0;  // byte range [base, base + size)
  void* self = nullptr;
  // A word the device answers for; false lets the memory answer (the word
  // last stored there).
  bool (*read)(void* self, std::uint32_t address, std::uint64_t cycle,
               std::uint32_t* word) = nullptr;
  void (*write)(void* self, std::uint32_t address, std::uint32_t word,
                std::uint64_t cycle) = nullptr;
  // Cycle of the device's next event (a frame, a ready bit rising); UINT64_MAX when none.
  std::uint64_t (*nextEvent)(void* self) = nullptr;
  // Carries out every event due at or before `cycle` (it may raise events on its lines).
  void (*advance)(void* self, std::uint64_t cycle) = nullptr;
  // True when a read of `address` gives the same word until the next event or a write: a loop
  // that only polls such words is idle until then.
  bool (*stableRead)(void* self, std::uint32_t address) = nullptr;
  // Back to the device's state at a DSP reset; called when the core resets (Start).
  void (*reset)(void* self) = nullptr;
};

}  // namespace talvec::sim
