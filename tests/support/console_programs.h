// DSP programs built for the tests that talk to the host through the C
// run-time's console I/O, hand-assembled as the run-time's low-level calls
// work: a request in `__CIOBUF_`, then a call of the routine at `C$$IO$$`
// where the debugger serves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coff_writer.h"
#include "sim/chip/dsp_memory.h"

namespace talvec::test {

// A program that reads two lines from its standard input, each a decimal
// number below 32768 (digits up to the first other character; none: 0), and
// prints their sum in decimal and a newline on its standard output, then
// waits in an idle loop.
struct SumProgram {
  static constexpr std::uint32_t kEntry = 0x400, kBuffer = 0x3000;
  std::uint32_t ioLabel = 0;  // C$$IO$$
  std::uint32_t idleLoop = 0;
  std::vector<std::uint32_t> code;  // at kEntry
  CoffWriter Writer() const;
};
SumProgram BuildSumProgram();

// A tiny assembler of execute packets one instruction each, with branch
// targets by label, for hand-written DSP programs.
class ProgramText {
 public:
  explicit ProgramText(std::uint32_t base) : base_(base) {}
  std::uint32_t Here() const { return base_ + 4 * static_cast<std::uint32_t>(words_.size()); }
  void Put(std::uint32_t word) { words_.push_back(word); }
  // A label to branch to, placed later with Place.
  int NewLabel();
  void Place(int label);
  // Pads with NOPs to the next fetch packet.
  void Align();
  // B label (with its condition bits) and the five delay slots as NOP 5.
  void Branch(int label, std::uint32_t condition = 0);
  // Calls the routine at `label` with its return address in B3.
  void Call(int label);
  // Stores the 32-bit `word` at `address` (MVK/MVKH into A4 and A5, STW).
  void Store(std::uint32_t address, std::uint32_t word);
  // Places `label` as the run-time's C$$IO$$: a packet the debugger serves
  // the request before, then the return through B3; its address.
  std::uint32_t ConsoleLabel(int label);
  std::uint32_t At(int label) const { return labels_[static_cast<std::size_t>(label)]; }
  // The words, every branch resolved.
  std::vector<std::uint32_t> Words() const;

 private:
  std::uint32_t base_;
  std::vector<std::uint32_t> words_;
  std::vector<std::uint32_t> labels_;
  struct Fixup {
    std::size_t word;
    int label;
  };
  std::vector<Fixup> fixups_;
};

// A program that writes `text` (at most 255 bytes) to its standard output
// through the console I/O in a loop, as fast as it can: each round puts the
// write request's header into the buffer again (the answer overwrote it),
// calls the routine at `C$$IO$$` and branches back.  Load() writes the
// code and the request's data, the core starts at kEntry.
struct WriteLoopProgram {
  static constexpr std::uint32_t kEntry = 0x400, kBuffer = 0x3000;
  std::uint32_t ioLabel = 0;  // C$$IO$$
  std::string text;
  std::vector<std::uint32_t> code;  // at kEntry
  void Load(sim::DspMemory& memory) const;
};
WriteLoopProgram BuildWriteLoop(const std::string& text);

// dotp4.out of the shared samples, loaded, made to print in a loop: the
// packet `main` returns to from printf (RL1) becomes a branch back into its
// body past the prologue, so every round computes the dot product again and
// prints "result = 40 (decimal) \n" through the run-time's printf and
// console I/O, in the frame `main` made once.  Patched through the host's
// word writes before the program gets there; false (nothing written) when
// the words there are not dotp4's.
bool LoopDotp4Printf(sim::DspMemory& memory);
inline constexpr char kDotp4Line[] = "result = 40 (decimal) \n";

}  // namespace talvec::test
