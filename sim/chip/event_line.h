// A line carrying numbered events from a device to whatever listens: the
// interrupt selector's event inputs (TINT0 1, XINT0 12, RINT1 15, ...), or
// the CPU's interrupt inputs.  The device knows only the line, not who is
// behind it; the board connects the two.
//
// A plain pair of a function and its target, like SimDevice, so a raise
// costs one indirect call.
#pragma once

namespace talvec::sim {

struct EventLine {
  void* target = nullptr;
  void (*raise)(void* target, int event) = nullptr;

  // Raises `event` on the line; a line connected to nothing drops it.
  void Raise(int event) const {
    if (raise != nullptr) raise(target, event);
  }
};

}  // namespace talvec::sim
