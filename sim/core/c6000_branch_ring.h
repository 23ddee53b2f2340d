// The last taken branches of a run, for a stop report: each as where it
// came from (the address of the execute packet that issued it, or the entry
// of the block that holds that packet) and the address it goes to.  The
// core keeps one on every run (C6000Core::branches).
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
  std::uint64_t added = 0;  // how many were ever added
  // Each kept by its packet's own address (C6000Core::KeepBranches: the
  // blocks are off).
  bool exact = false;

  // A store and a count, as a taken branch runs it on every run.
  void Add(std::uint32_t from, std::uint32_t to) {
    taken[added % kSize] = {from, to};
    ++added;
  }
  // Forgets the branches (a new run).
  void Clear() { added = 0; }
  // How many are kept (kSize at most).
  std::size_t count() const { return added < kSize ? static_cast<std::size_t>(added) : kSize; }
  // The i-th kept branch, the oldest first.
  const Taken& operator[](std::size_t i) const { return taken[(added - count() + i) % kSize]; }
};

}  // namespace talvec::sim
