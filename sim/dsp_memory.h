// The simulated DSP's memory: the whole 32-bit byte address space as sparse
// 32-bit words (unwritten words read 0), shared by every simulated board
// variant.  Accesses are word accesses: the low two address bits are ignored,
// as the HPI and the packet firmware address whole words.
//
// Writes into the on-chip peripheral register space (EMIF, cache, PLL and the
// rest of 0x01800000-0x01BFFFFF) are also recorded in order, so a test can
// compare the set-up sequence a host wrote with the one it expected.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace talvec::sim {

struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const RegisterWrite&) const = default;
};

class DspMemory {
 public:
  static constexpr std::uint32_t kRegisterSpaceBegin = 0x01800000;
  static constexpr std::uint32_t kRegisterSpaceEnd = 0x01C00000;  // exclusive

  std::uint32_t Read(std::uint32_t address) const;
  void Write(std::uint32_t address, std::uint32_t value);
  // Sets a word without recording it as a register write (board set-up by a
  // test or a knob, such as the revision words).
  void Preset(std::uint32_t address, std::uint32_t value);
  // A flawed cell, for tests of a host's read-back checks: every write to
  // the word at `address` stores the value with the bits of `flipMask`
  // inverted.  A mask of 0 removes the flaw.
  void SetFlawedWord(std::uint32_t address, std::uint32_t flipMask);

  // True when the word was ever written by a host or preset.
  bool Holds(std::uint32_t address) const;

  const std::vector<RegisterWrite>& registerWrites() const { return registerWrites_; }
  void ClearRegisterWrites() { registerWrites_.clear(); }
  std::size_t wordsHeld() const { return words_.size(); }
  void Clear();

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> words_;
  std::vector<RegisterWrite> registerWrites_;
  std::uint32_t flawAddress_ = 0;
  std::uint32_t flawMask_ = 0;
};

}  // namespace talvec::sim
