// The last taken branches of a run, for a debugger: each as the address of
// the execute packet that issued it and the address it goes to.  The core
// keeps one only while a debugger asks for it (C6000Core::KeepBranches).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvec::sim {

struct BranchRing {
  static constexpr std::size_t kSize = 16;
  struct Taken {
    std::uint32_t from = 0, to = 0;
  };
  Taken taken[kSize] = {};
  std::size_t next = 0;   // where the next one goes
  std::size_t count = 0;  // how many are kept (kSize at most)

  void Add(std::uint32_t from, std::uint32_t to) {
    taken[next] = {from, to};
    next = (next + 1) % kSize;
    if (count < kSize) ++count;
  }
  // The i-th kept branch, the oldest first.
  const Taken& operator[](std::size_t i) const { return taken[(next + kSize - count + i) % kSize]; }
};

}  // namespace talvec::sim
