// A small TMS320C6000 core for the board simulator.  When the host starts
// the DSP (DSPINT through the HPI, or the packet link's run command) the
// core fetches from DSP address 0, where a loader has put a reset vector,
// and executes what it finds there.
//
// It decodes instructions from their encodings through one table of
// (mask, match, handler) rows, so further instructions are added as rows.
// An instruction it does not know stops it with a clear state, never a
// crash.
#pragma once

#include <cstdint>
#include <string>

#include "sim/dsp_memory.h"

namespace talvec::sim {

enum class CoreState {
  Idle,                // never started, or reset
  Running,             // started; Run() returned because its cycle budget ran out
  UnknownInstruction,  // stopped: the instruction at pc() is not in the table
};

class C6000Core {
 public:
  explicit C6000Core(DspMemory& memory);

  // Back to Idle: registers 0, no branch pending, pc 0.
  void Reset();
  // Start from reset: pc 0, state Running.
  void Start();
  // Executes up to maxCycles execute packets (a NOP n counts n cycles) and
  // returns the state afterwards.  Does nothing unless Running.
  CoreState Run(std::uint64_t maxCycles);

  CoreState state() const { return state_; }
  // Address of the execute packet to run next (or the one that stopped it).
  std::uint32_t pc() const { return pc_; }
  // Register file A0-A15 (file 0) and B0-B15 (file 1).
  std::uint32_t reg(int file, int index) const { return regs_[file & 1][index & 15]; }
  // The instruction word that stopped the core, valid in UnknownInstruction.
  std::uint32_t stopWord() const { return stopWord_; }
  std::uint64_t cyclesRun() const { return cycles_; }
  // A one-line description of the state, for logs and the command-line tool.
  std::string Describe() const;

  // The mnemonic the decoder table gives an instruction word, or nullptr
  // when the core does not know the word (it would stop on it).
  static const char* InstructionName(std::uint32_t word);

 private:
  friend struct CoreOps;
  DspMemory& memory_;
  CoreState state_ = CoreState::Idle;
  std::uint32_t pc_ = 0;
  std::uint32_t regs_[2][16] = {};
  // A taken branch lands after five delay slots.  Another branch may be
  // issued in those slots, so up to five are in flight at once; a slot with
  // delay 0 is free.
  struct PendingBranch {
    std::uint32_t target = 0;
    int delay = 0;
  };
  static constexpr int kBranchSlots = 6;
  PendingBranch branches_[kBranchSlots] = {};
  // Cycles still to spend in the NOP n of the last execute packet.
  std::uint32_t nopCyclesLeft_ = 0;

  // One execute packet at pc_; false when it holds an unknown instruction
  // (nothing of the packet is executed then).
  bool ExecutePacket();
  // The end of one cycle: branches in flight come one slot nearer.
  void EndCycle();
  void IssueBranch(std::uint32_t target);
  std::uint32_t stopWord_ = 0;
  std::uint64_t cycles_ = 0;
};

}  // namespace talvec::sim
