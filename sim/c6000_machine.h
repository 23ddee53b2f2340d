// The machine state of the simulated C6000 core and its predecoded
// instructions, shared by the decoder tables (c6000_decode.cpp), the
// instruction handlers (c6000_fixed.cpp, c6000_float.cpp) and the pipeline
// (c6000_core.cpp).
//
// Registers: r[0..15] are A0-A15, r[16..31] B0-B15.  A result of an
// instruction issued in cycle N with d delay slots is written at the end of
// cycle N + d, so instructions in the delay slots read the old value, as on
// the DSP.  Results with delay slots wait in the write queue, one slot per
// cycle with a bit of `pendingMask` set while it holds any; results without
// land at once when the core has found that no instruction of the packet
// reads what another writes (`direct`), else in the queue too.
#pragma once

#include <bit>
#include <cstdint>

#include "sim/dsp_memory.h"

namespace talvec::sim {

struct Machine;
struct Op;
struct ThreadedOp;
struct RowVariants;
using Handler = void (*)(Machine& m, const Op& op);
// An operation of threaded code: it does its work and returns the next
// one, or nullptr to hand control back to the core.
using Step = const ThreadedOp* (*)(Machine& m, const ThreadedOp* t);

// One decoded instruction word, kept small: the core runs from arrays of
// them.  Its mnemonic and word are looked up again where a message needs them.
struct Op {
  // What the core calls: the row's handler in the variant for this word,
  // which tests its condition (or none) and lands an undelayed result at
  // once or at the cycle's end, so the core calls it without a test.
  Handler fn = nullptr;
  // The row's variants (c6000_decode.h), for the one the packet needs.
  const RowVariants* variants = nullptr;
  std::uint32_t imm = 0;  // constant operand (sign- or zero-extended), offset or target
  std::uint8_t dst = 0;   // register numbers 0-31 (A0-A15, B0-B15)
  std::uint8_t src1 = 0;
  std::uint8_t src2 = 0;
  std::uint8_t cond = 0;        // 0: always; else register number + 1 of the condition
  bool condZero : 1 = false;    // [!reg]
  bool parallel : 1 = false;    // p bit
  bool constSrc1 : 1 = false;   // src1 is imm
  bool baseUpdate : 1 = false;  // a load or store that writes its base register back
  bool wide : 1 = false;        // takes register pairs (longs, doubles)
  bool control : 1 = false;     // a NOP, IDLE, branch or MVC: the packet's end needs a look
  bool nop : 1 = false;         // NOP n, n in aux
  bool memory : 1 = false;      // a load or store
  bool branch : 1 = false;      // B to a constant or a register (not IRP, NRP)
  std::uint8_t mode = 0;        // load/store addressing mode, field positions, ...
  std::uint8_t aux = 0;         // handler-specific (shift amounts, sizes; a NOP's cycles)
};

inline bool IsNop(const Op& op) { return op.nop; }

// One step of a fetch packet's threaded code (C6000Core::CodePage): an
// instruction's variant with its operands, or the end of an execute packet.
struct ThreadedOp {
  Step step = nullptr;
  Op op;
};

enum class CoreState {
  Idle,                // never started, or reset
  Running,             // started; Run() returned because its cycle budget ran out
  UnknownInstruction,  // stopped: the instruction at pc() is not in the table
  NoMemoryAtFetch,     // stopped: pc() is an address with no memory behind it
};

// Control register numbers as MVC addresses them.
enum ControlRegister : std::uint8_t {
  kAmr = 0,
  kCsr = 1,
  kIfr = 2,  // read: IFR; write: ISR
  kIcr = 3,
  kIer = 4,
  kIstp = 5,
  kIrp = 6,
  kNrp = 7,
  kPce1 = 16,
  kFadcr = 18,
  kFaucr = 19,
  kFmcr = 20,
};

struct Machine {
  explicit Machine(DspMemory& memory) : mem(memory) {}

  DspMemory& mem;
  std::uint32_t r[32] = {};
  // Control registers.
  std::uint32_t amr = 0, csr = 0, ier = 1, ifr = 0, istp = 0, irp = 0, nrp = 0;
  std::uint32_t fadcr = 0, faucr = 0, fmcr = 0;
  std::uint64_t cycle = 0;
  std::uint32_t pc = 0;  // execute packet being run
  // Instructions executed (condition true or not).
  std::uint64_t instructions = 0;
  // The next cycle at which anything but issuing happens: a branch lands,
  // a timer or device event is due, an interrupt flag was raised, or Run's
  // budget ends.
  std::uint64_t horizon = UINT64_MAX;
  // While threaded code runs: the first address it may not run into (the
  // page's end or a breakpoint), and the page's fetch-packet flags (a
  // packet's decoded copy is current).
  std::uint32_t stop = 0;
  const std::uint8_t* current = nullptr;
  // Why threaded code handed control back (C6000Core's ThreadExit).
  std::uint8_t exit = 0;
  bool c64x = false;  // variants 4/5: C64x-only words stop the core
  bool floatingPoint = true;

  // ---- the write queue ----
  // > the longest delay (MPYDP: 9); one bit of pendingMask a slot.
  static constexpr int kQueueSlots = 32;
  // Eight units, each landing results of at most one instruction per delay
  // (eight delays at most), two registers each.
  static constexpr int kSlotWrites = 128;
  struct Result {
    std::uint32_t reg;
    std::uint32_t value;
  };
  // By slot: how many results it holds, and they (a power-of-two stride).
  std::uint8_t queueCount[kQueueSlots] = {};
  Result queue[kQueueSlots][kSlotWrites];
  std::uint32_t pendingMask = 0;  // bit n: queue[n] holds results
  bool direct = false;            // the packet's undelayed results land at once

  void Write(int reg, std::uint32_t value, int delay = 0) {
    ++effects;
    if (delay == 0 && direct) {
      r[reg] = value;
      return;
    }
    const unsigned index =
        static_cast<unsigned>(cycle + static_cast<std::uint64_t>(delay)) & (kQueueSlots - 1);
    const unsigned count = queueCount[index];
    if (count < kSlotWrites) {
      queue[index][count] = {static_cast<std::uint32_t>(reg), value};
      queueCount[index] = static_cast<std::uint8_t>(count + 1);
    }
    pendingMask |= 1u << index;
  }
  // Lands the results of queue slot `index`, which holds one at least.
  void Drain(unsigned index) {
    const Result* result = queue[index];
    const Result* const end = result + queueCount[index];
    do r[result->reg] = result->value;
    while (++result != end);
    queueCount[index] = 0;
    pendingMask &= ~(1u << index);
  }
  // Results due at the end of each of the next `cycles` cycles land in
  // their order: the mask is turned so that bit i is the slot of cycle + i.
  void DrainDue(std::uint64_t cycles) {
    static_assert(kQueueSlots == 32, "the mask turns as one 32-bit word");
    const unsigned base = static_cast<unsigned>(cycle) & (kQueueSlots - 1);
    const std::uint32_t turned = std::rotr(pendingMask, static_cast<int>(base));
    std::uint32_t due = cycles >= kQueueSlots ? turned : turned & ((1u << cycles) - 1);
    while (due != 0) {
      Drain((base + static_cast<unsigned>(std::countr_zero(due))) & (kQueueSlots - 1));
      due &= due - 1;
    }
  }
  // A 40-bit long into an even/odd pair (the odd one takes bits 32-39).
  void WriteLong(int reg, std::int64_t value, int delay = 0) {
    Write(reg & ~1, static_cast<std::uint32_t>(value), delay);
    Write(reg | 1, static_cast<std::uint32_t>(value >> 32) & 0xFF, delay);
  }
  // A 64-bit pair (doubles, LDDW): the odd register takes the high word.
  void WritePair(int reg, std::uint64_t value, int delay = 0) {
    Write(reg & ~1, static_cast<std::uint32_t>(value), delay);
    Write(reg | 1, static_cast<std::uint32_t>(value >> 32), delay);
  }
  std::int64_t Long(int reg) const {
    const std::uint64_t v = (static_cast<std::uint64_t>(r[reg | 1] & 0xFF) << 32) | r[reg & ~1];
    return static_cast<std::int64_t>(v << 24) >> 24;
  }
  std::uint64_t Pair(int reg) const {
    return (static_cast<std::uint64_t>(r[reg | 1]) << 32) | r[reg & ~1];
  }
  std::uint32_t Src1(const Op& op) const { return op.constSrc1 ? op.imm : r[op.src1]; }

  // ---- branches ----
  // Taken branches in flight, by the cycle count they land at (one branch
  // issues a cycle at most, so each lands on a cycle of its own).
  static constexpr int kBranchSlots = 8;
  struct PendingBranch {
    std::uint32_t target = 0;
    std::uint64_t landsAt = 0;  // 0: free
  };
  PendingBranch branches[kBranchSlots] = {};
  int branchesInFlight = 0;
  std::uint64_t nextLanding = UINT64_MAX;  // the earliest landsAt in flight
  // A taken branch issued in the cycle that just ended (its five delay
  // slots are the five cycles that follow) joins those in flight; the
  // horizon comes in to its landing when that is the earliest.
  static constexpr int kBranchDelay = 5;
  void Issue(std::uint64_t& horizonBound) {
    const std::uint64_t landsAt = cycle + kBranchDelay;
    branches[landsAt & (kBranchSlots - 1)] = {branchTarget, landsAt};
    ++branchesInFlight;
    if (landsAt < nextLanding) {
      nextLanding = landsAt;
      if (landsAt < horizonBound) horizonBound = landsAt;
    }
  }
  bool branchIssued = false;  // in the packet being run
  std::uint32_t branchTarget = 0;
  void Branch(std::uint32_t target) {
    if (branchIssued) return;  // two taken branches in a packet: the first wins
    branchIssued = true;
    branchTarget = target & ~3u;
  }

  // Extra cycles the packet takes (NOP n, IDLE).
  std::uint32_t nopCycles = 1;
  bool idleInstruction = false;
  bool stopC64x = false;  // a C64x-only instruction ran (it is not decoded)

  // Register writes, stores and control register writes so far: a loop
  // that goes round without changing it changes nothing (an idle loop).
  std::uint64_t effects = 0;
  // Stores and control register writes alone, and loads: a loop that
  // loads, writes no memory and comes round with the same registers waits
  // for what it loads to change (a polling loop).
  std::uint64_t stateWrites = 0;
  std::uint64_t loads = 0;
  void StateWrite() {
    ++effects;
    ++stateWrites;
  }

  // Saturation: CSR bit 9.
  void Saturated() { csr |= 1u << 9; }
};

// Decodes the instruction word at `address` (branch displacements and PCE1
// are resolved against its fetch packet); returns its mnemonic, or nullptr
// when the core does not know it.
const char* DecodeWord(std::uint32_t word, std::uint32_t address, bool c64x, Op* op);
// The mnemonic of a word, or nullptr.
const char* DecodeName(std::uint32_t word);

}  // namespace talvec::sim
