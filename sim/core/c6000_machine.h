// The machine state of the simulated C6000 core and its predecoded
// instructions, shared by the decoder tables (c6000_decode.cpp), the
// instruction handlers (c6000_fixed.cpp, c6000_float.cpp) and the pipeline
// (c6000_core.cpp).
//
// Registers: r[0..15] are A0-A15, r[16..31] B0-B15; a C64x has A16-A31 in
// r[32..47] and B16-B31 in r[48..63] (so the C62x numbering stays).  A result of an
// instruction issued in cycle N with d delay slots is written at the end of
// cycle N + d, so instructions in the delay slots read the old value, as on
// the DSP.  Results with delay slots wait in the write queue, one slot per
// cycle with a bit of `pendingMask` set while it holds any; results without
// land at once when the core has found that no instruction of the packet
// reads what another writes (`directUpTo`), else in the queue too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_branch_ring.h"

namespace talvec::sim {

struct CpuProfile;
struct Machine;
struct Op;
using Handler = void (*)(Machine& m, const Op& op);

// What the core must know of an instruction to run a packet or a block of
// packets without asking its handler.
enum class OpKind : std::uint8_t {
  kPlain,      // registers only
  kNop,        // NOP n (aux: n)
  kIdle,       // IDLE
  kBranch,     // any branch
  kToControl,  // MVC to a control register (interrupts may follow at once)
  kLoad,       // aux: the access size as a shift (0 bytes ... 3 double words)
  kStore,
  // ADDKPC, and a C64x branch (BNOP, BPOS: kOwnBranch; BDEC, which also
  // counts its register down: kCountBranch): its handler tests its own
  // condition where it has one (a NOP count runs either way), may branch
  // and sets the packet's NOP cycles (OwnNopCycles).
  kOwnControl,
  kOwnBranch,
  kCountBranch,
};

// One decoded instruction word, kept small: the core runs from arrays of
// them.  Its mnemonic and word are looked up again where a message needs them.
struct Op {
  Handler fn = nullptr;
  std::uint32_t imm = 0;  // constant operand (sign- or zero-extended), offset or target
  std::uint8_t dst = 0;   // register numbers 0-63 (see Machine::r)
  std::uint8_t src1 = 0;
  std::uint8_t src2 = 0;
  std::uint8_t cond = 0;    // 0: always; else register number + 1 of the condition
  bool condZero = false;    // [!reg]
  bool parallel = false;    // p bit
  bool constSrc1 = false;   // src1 is imm
  bool baseUpdate = false;  // a load or store that writes its base register back
  bool wide = false;        // takes register pairs (longs, doubles)
  OpKind kind = OpKind::kPlain;
  std::uint8_t mode = 0;  // load/store addressing mode, field positions, ...
  std::uint8_t aux = 0;   // handler-specific (shift amounts, sizes; a NOP's cycles)
};

inline bool IsNop(const Op& op) { return op.kind == OpKind::kNop; }
// A branch of any form.
inline bool IsBranch(const Op& op) {
  return op.kind == OpKind::kBranch || op.kind == OpKind::kOwnBranch ||
         op.kind == OpKind::kCountBranch;
}
// The cycles a packet holding a C64x form with a NOP count takes: its own
// issue cycle and the count in aux (none for BDEC and BPOS).
inline std::uint32_t OwnNopCycles(const Op& op) { return op.aux + 1u; }
// A NOP, IDLE or branch: the packet's end needs a look.
inline bool IsControl(const Op& op) {
  return op.kind == OpKind::kNop || op.kind == OpKind::kIdle || IsBranch(op) ||
         op.kind == OpKind::kOwnControl;
}
inline bool IsAccess(const Op& op) { return op.kind == OpKind::kLoad || op.kind == OpKind::kStore; }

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
  // The emulation pipe's word exchange with the debug host (the target
  // side of real-time data exchange): a status latch whose bit 1 says a
  // host word is waiting and whose other bits the program sets, and the
  // data register, read: the host's word, written: the reply.
  kEmuStatus = 10,
  kEmuData = 11,
  kPce1 = 16,
  kFadcr = 18,
  kFaucr = 19,
  kFmcr = 20,
  kGfpgfr = 24,  // C64x: the Galois field polynomial GMPY4 uses
};
inline constexpr std::uint32_t kGfpgfrReset = 0x0700001D;  // GF(2^8), x^8 + x^4 + x^3 + x^2 + 1
// Emulation status bit 1: the host has put a word in the data register.
inline constexpr std::uint32_t kEmuHostWordWaiting = 1u << 1;

struct Machine {
  explicit Machine(DspMemory& memory) : mem(memory) {}

  DspMemory& mem;
  static constexpr int kRegisters = 64;
  std::uint32_t r[kRegisters] = {};
  // Control registers.
  std::uint32_t amr = 0, csr = 0, ier = 1, ifr = 0, istp = 0, irp = 0, nrp = 0;
  std::uint32_t fadcr = 0, faucr = 0, fmcr = 0;
  std::uint32_t gfpgfr = kGfpgfrReset;
  std::uint32_t emuStatus = 0, emuHostWord = 0, emuReply = 0;  // the emulation pipe
  std::uint64_t cycle = 0;
  std::uint32_t pc = 0;             // execute packet being run
  const CpuProfile* cpu = nullptr;  // the core's (cpu_profile.h)
  bool floatingPoint = true;

  // ---- the write queue ----
  static constexpr int kQueueSlots = 16;  // > the longest delay (MPYDP: 9)
  // Eight units, each landing results of at most one instruction per delay
  // (eight delays at most), two registers each.
  static constexpr int kSlotWrites = 128;
  struct Slot {
    int count = 0;
    std::uint8_t reg[kSlotWrites];
    std::uint32_t value[kSlotWrites];
  };
  Slot queue[kQueueSlots];
  std::uint32_t pendingMask = 0;  // bit n: queue[n] holds results
  // Results with at most this many delay slots land at once: 0 in a packet
  // where no instruction reads what another writes, -1 in one where one
  // does.  A block raises it for an instruction whose delayed results
  // nothing reads or writes before they land.
  int directUpTo = -1;

  void Write(int reg, std::uint32_t value, int delay = 0) {
    ++effects;
    if (delay <= directUpTo) {
      r[reg] = value;
      return;
    }
    const unsigned index =
        static_cast<unsigned>(cycle + static_cast<std::uint64_t>(delay)) & (kQueueSlots - 1);
    Slot& s = queue[index];
    if (s.count < kSlotWrites) {
      s.reg[s.count] = static_cast<std::uint8_t>(reg);
      s.value[s.count] = value;
      ++s.count;
    }
    pendingMask |= 1u << index;
  }
  // Lands the results of queue slot `index`.
  void Drain(unsigned index) {
    Slot& s = queue[index];
    for (int i = 0; i < s.count; ++i) r[s.reg[i]] = s.value[i];
    s.count = 0;
    pendingMask &= ~(1u << index);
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
  bool branchIssued = false;  // in the packet being run
  std::uint32_t branchTarget = 0;
  void Branch(std::uint32_t target) {
    if (branchIssued) return;  // two taken branches in a packet: the first wins
    branchIssued = true;
    branchTarget = target & ~3u;
    // pc is the packet's own address while its instructions run on the
    // general path, a block's entry in a block.
    if (branchRing != nullptr) branchRing->Add(pc, branchTarget);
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
  std::uint64_t controlWrites = 0;  // of them, the control register writes
  void StateWrite() {
    ++effects;
    ++stateWrites;
  }

  // Saturation: CSR bit 9.
  void Saturated() { csr |= 1u << 9; }

  // ---- a block being run (c6000_code.h) ----
  std::uint64_t blockBase = 0;  // the cycle it started at
  std::uint32_t blockCodeBegin = 0, blockCodeBytes = 0;
  bool leaving = false;          // it ends before the packet of `leftAt`
  const void* leftAt = nullptr;  // the step that left it
  // Whether a load or store in a block reaches plain storage, outside the
  // block's own code for a store.
  bool BlockReaches(std::uint32_t address, bool store) const {
    return BlockPage(address, store) != nullptr;
  }
  // ... and the page it reaches, else nullptr.
  DspMemory::Page* BlockPage(std::uint32_t address, bool store) const {
    if (store && address - blockCodeBegin < blockCodeBytes) return nullptr;
    return mem.PlainPageAt(address);
  }
  void LeaveBlock() { leaving = true; }

  // The core's ring of taken branches (C6000Core::branches); null in a
  // machine the block builder probes handlers with.
  BranchRing* branchRing = nullptr;
};

// A block's code is an array of steps, each going straight on to the next
// (a jump from every step's own end, where a loop over them would have
// one call site for all): the instruction's handler, or one of the steps
// around it that the timing asks for; the last step returns.
struct BlockStep;
using StepFn = void (*)(Machine& m, const BlockStep& step);
struct BlockStep {
  StepFn run;
  Op op;
};
[[gnu::always_inline]] inline void NextStep(Machine& m, const BlockStep& step) {
  (&step)[1].run(m, (&step)[1]);
}
// A step of an instruction's handler: with its condition's test when kCond
// says (0 none, 1 the register non-zero, 2 zero); a load or store
// (kMayLeave) that cannot make its access ends the steps there.
template <Handler kFn, int kCond, bool kMayLeave>
void Threaded(Machine& m, const BlockStep& step) {
  const Op& op = step.op;
  if (kCond == 0 || (m.r[op.cond - 1] != 0) == (kCond == 1)) {
    kFn(m, op);
    if (kMayLeave && m.leaving) {
      m.leftAt = &step;
      return;
    }
  }
  NextStep(m, step);
}
// The three steps of a handler, by kCond.
template <Handler kFn, bool kMayLeave = false>
inline constexpr StepFn kStepsOf[3] = {&Threaded<kFn, 0, kMayLeave>, &Threaded<kFn, 1, kMayLeave>,
                                       &Threaded<kFn, 2, kMayLeave>};

// Address arithmetic: `updated` is `address` moved by an offset; with AMR
// set for the base register, the move wraps within its circular buffer.
inline std::uint32_t Circular(const Machine& m, int base, std::uint32_t address,
                              std::uint32_t updated) {
  // Only A4-A7 and B4-B7 can address circularly, and only once AMR says so.
  if (m.amr == 0 || !((base >= 4 && base <= 7) || (base >= 20 && base <= 23))) return updated;
  const int field = (base >= 16 ? 4 : 0) + (base & 3);
  const std::uint32_t mode = (m.amr >> (2 * field)) & 3;
  if (mode == 0 || mode == 3) return updated;
  const std::uint32_t n = (m.amr >> (mode == 1 ? 16 : 21)) & 31;
  const std::uint64_t size = std::uint64_t{1} << (n + 1);
  if (size >= (std::uint64_t{1} << 32)) return updated;
  const auto mask = static_cast<std::uint32_t>(size - 1);
  return (address & ~mask) | (updated & mask);
}

// A load's or store's base register moved by its offset (constant or
// register, scaled by the access size in aux): mode bit 0 adds, else it
// subtracts.  Bit 3 writes the result back to the base; with bit 1 too the
// access uses the base as it was (post-modify), else the moved address.
inline std::uint32_t MovedBase(const Machine& m, const Op& op) {
  const std::uint32_t base = m.r[op.src2];
  const std::uint32_t offset = m.Src1(op) << op.aux;
  return Circular(m, op.src2, base, (op.mode & 1) ? base + offset : base - offset);
}
inline std::uint32_t AccessAddress(const Machine& m, const Op& op, std::uint32_t moved) {
  return (op.mode & 8) && (op.mode & 2) ? m.r[op.src2] : moved;
}

// Decodes the instruction word at `address` (branch displacements and PCE1
// are resolved against its fetch packet); returns its mnemonic, or nullptr
// when the core does not know it.
const char* DecodeWord(std::uint32_t word, std::uint32_t address, const CpuProfile& cpu, Op* op);
// The mnemonic of a word on the C67x, or nullptr.
const char* DecodeName(std::uint32_t word);
// The steps a block may run for a decoded instruction, by its condition
// (see DecodeRow::inBlock), or nullptr.
const StepFn* InBlockSteps(const Op& op);
// The steps that call an instruction's handler directly, by its condition
// (see DirectSteps), or nullptr: blocks then call it through its pointer.
const StepFn* DirectStepsOf(const Op& op);

}  // namespace talvec::sim
