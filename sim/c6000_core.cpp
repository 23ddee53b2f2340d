#include "sim/c6000_core.h"

#include <algorithm>
#include <cstdio>

namespace talvec::sim {

namespace {

// Instruction fields common to the 32-bit C6000 encodings.
constexpr std::uint32_t Bits(std::uint32_t word, int low, int count) {
  return (word >> low) & ((std::uint32_t{1} << count) - 1);
}
constexpr std::uint32_t Creg(std::uint32_t word) { return Bits(word, 29, 3); }
constexpr bool Zero(std::uint32_t word) { return Bits(word, 28, 1) != 0; }
constexpr int Dst(std::uint32_t word) { return static_cast<int>(Bits(word, 23, 5)); }
constexpr int Side(std::uint32_t word) { return static_cast<int>(Bits(word, 1, 1)); }
constexpr bool Parallel(std::uint32_t word) { return (word & 1) != 0; }

constexpr std::uint32_t SignExtend(std::uint32_t value, int bits) {
  const std::uint32_t sign = std::uint32_t{1} << (bits - 1);
  value &= (sign << 1) - 1;
  return (value ^ sign) - sign;
}

constexpr std::uint32_t kFetchPacketBytes = 32;
constexpr int kDelaySlots = 5;
constexpr int kMaxPacketWords = 8;

// The condition registers: creg 1 to 3 are B0 to B2, 4 and 5 are A1 and A2.
// Creg 0 is "always" (with z clear); creg 0 with z set, 6 and 7 are
// reserved, and a word using them is not a known instruction.
bool ConditionKnown(std::uint32_t word) {
  const std::uint32_t creg = Creg(word);
  if (creg == 0) return !Zero(word);
  return creg <= 5;
}

}  // namespace

// The state of one execute packet while its instructions run.  All of them
// read the registers as they were when the packet started; their results
// are written when the whole packet has run, as on the DSP, where parallel
// instructions read their operands in the same cycle.
struct CoreOps {
  struct RegisterWrite {
    int file;
    int index;
    std::uint32_t value;
    std::uint32_t keepMask;  // bits of the old value that survive the write
  };

  C6000Core& core;
  std::uint32_t address = 0;  // of the instruction being run
  RegisterWrite writes[kMaxPacketWords] = {};
  int writeCount = 0;
  bool branchTaken = false;
  std::uint32_t branchTarget = 0;
  std::uint32_t nopCycles = 1;

  explicit CoreOps(C6000Core& c) : core(c) {}

  std::uint32_t Reg(int file, int index) const { return core.regs_[file & 1][index & 15]; }
  void WriteReg(int file, int index, std::uint32_t value, std::uint32_t keepMask = 0) {
    if (writeCount < kMaxPacketWords)
      writes[writeCount++] = {file & 1, index & 15, value, keepMask};
  }
  void Branch(std::uint32_t target) {
    // Two taken branches in one execute packet are not allowed on the DSP;
    // the first one wins here.
    if (branchTaken) return;
    branchTaken = true;
    branchTarget = target;
  }
  void Commit() {
    for (int i = 0; i < writeCount; ++i) {
      std::uint32_t& reg = core.regs_[writes[i].file][writes[i].index];
      reg = (reg & writes[i].keepMask) | (writes[i].value & ~writes[i].keepMask);
    }
  }

  bool ConditionHolds(std::uint32_t word) const {
    static constexpr int kFile[8] = {0, 1, 1, 1, 0, 0, 0, 0};
    static constexpr int kIndex[8] = {0, 0, 1, 2, 1, 2, 0, 0};
    const std::uint32_t creg = Creg(word);
    if (creg == 0) return true;
    const bool isZero = Reg(kFile[creg], kIndex[creg]) == 0;
    return Zero(word) ? isZero : !isZero;
  }

  // ---- instruction handlers ----

  // MVK (MVKL): the 16-bit constant in bits 7..22, sign-extended.
  static void Mvk(CoreOps& ops, std::uint32_t word) {
    ops.WriteReg(Side(word), Dst(word), SignExtend(Bits(word, 7, 16), 16));
  }
  // MVKH / MVKLH: the constant into the upper half, the lower half kept.
  static void Mvkh(CoreOps& ops, std::uint32_t word) {
    ops.WriteReg(Side(word), Dst(word), Bits(word, 7, 16) << 16, 0x0000FFFF);
  }
  // B src2 on .S2: src2 in bits 18..22, from the A file through the cross
  // path when x (bit 12) is set.  Instructions are word aligned, so the two
  // low address bits are ignored.
  static void BranchRegister(CoreOps& ops, std::uint32_t word) {
    const int file = Bits(word, 12, 1) ? 0 : 1;
    ops.Branch(ops.Reg(file, static_cast<int>(Bits(word, 18, 5))) & ~std::uint32_t{3});
  }
  // B with a 21-bit word displacement (bits 7..27), relative to the address
  // of the fetch packet that holds the branch.
  static void BranchDisplacement(CoreOps& ops, std::uint32_t word) {
    const std::uint32_t fetchPacket = ops.address & ~(kFetchPacketBytes - 1);
    ops.Branch(fetchPacket + (SignExtend(Bits(word, 7, 21), 21) << 2));
  }
  // NOP n: n - 1 in bits 13..16.
  static void Nop(CoreOps& ops, std::uint32_t word) {
    ops.nopCycles = std::max(ops.nopCycles, Bits(word, 13, 4) + 1);
  }
};

namespace {

struct DecodeRow {
  std::uint32_t mask;
  std::uint32_t match;
  const char* name;
  void (*handler)(CoreOps&, std::uint32_t word);
};

// The decoder: the first row whose masked bits equal its match decodes the
// word.  Condition (bits 28..31), side where free, and p (bit 0) are
// outside the masks unless an encoding fixes them.
constexpr DecodeRow kDecodeTable[] = {
    // NOP n: bits 31..17 and 12..1 zero, n - 1 in bits 13..16; n is 1 to 8
    // (bit 16 clear) or 9.  The other counts are reserved or IDLE.
    {0xFFFF1FFE, 0x00000000, "NOP", &CoreOps::Nop},
    {0xFFFFFFFE, 0x00010000, "NOP", &CoreOps::Nop},
    // S unit, bits 2..6 = 01010 (h = bit 6 clear).
    {0x0000007C, 0x00000028, "MVK", &CoreOps::Mvk},
    // S unit, bits 2..6 = 11010 (h set); MVKLH is the same encoding.
    {0x0000007C, 0x00000068, "MVKH", &CoreOps::Mvkh},
    // S unit, bits 2..6 = 00100.
    {0x0000007C, 0x00000010, "B", &CoreOps::BranchDisplacement},
    // .S2 only: dst and src1 zero, op (bits 6..11) 001101, bits 2..5 1000, s 1.
    {0x0F83EFFE, 0x00000362, "B", &CoreOps::BranchRegister},
};

const DecodeRow* Decode(std::uint32_t word) {
  if (!ConditionKnown(word)) return nullptr;
  for (const DecodeRow& row : kDecodeTable) {
    if ((word & row.mask) == row.match) return &row;
  }
  return nullptr;
}

}  // namespace

C6000Core::C6000Core(DspMemory& memory) : memory_(memory) {}

void C6000Core::Reset() {
  state_ = CoreState::Idle;
  pc_ = 0;
  for (auto& file : regs_) std::fill(std::begin(file), std::end(file), 0);
  for (auto& branch : branches_) branch = {};
  nopCyclesLeft_ = 0;
  stopWord_ = 0;
  cycles_ = 0;
}

void C6000Core::Start() {
  Reset();
  state_ = CoreState::Running;
}

const char* C6000Core::InstructionName(std::uint32_t word) {
  const DecodeRow* row = Decode(word);
  return row ? row->name : nullptr;
}

CoreState C6000Core::Run(std::uint64_t maxCycles) {
  for (std::uint64_t spent = 0; spent < maxCycles && state_ == CoreState::Running; ++spent) {
    if (nopCyclesLeft_ > 0) {
      --nopCyclesLeft_;
      EndCycle();
      continue;
    }
    if (!ExecutePacket()) break;
  }
  return state_;
}

bool C6000Core::ExecutePacket() {
  // The packet runs from pc_ to the first word with p clear; it never
  // crosses the end of its fetch packet (eight words aligned on 32 bytes).
  std::uint32_t words[kMaxPacketWords];
  const DecodeRow* rows[kMaxPacketWords];
  int count = 0;
  std::uint32_t address = pc_;
  for (;;) {
    const std::uint32_t word = memory_.Read(address);
    const DecodeRow* row = Decode(word);
    if (!row) {
      state_ = CoreState::UnknownInstruction;
      pc_ = address;
      stopWord_ = word;
      return false;
    }
    words[count] = word;
    rows[count] = row;
    ++count;
    const bool lastInFetchPacket = (address & (kFetchPacketBytes - 1)) == kFetchPacketBytes - 4;
    address += 4;
    if (!Parallel(word) || lastInFetchPacket) break;
  }

  CoreOps ops(*this);
  for (int i = 0; i < count; ++i) {
    ops.address = pc_ + 4 * static_cast<std::uint32_t>(i);
    if (ops.ConditionHolds(words[i])) rows[i]->handler(ops, words[i]);
  }
  ops.Commit();
  pc_ = address;
  nopCyclesLeft_ = ops.nopCycles - 1;
  EndCycle();
  // Issued after this cycle's step, so its five delay slots are the five
  // cycles that follow.
  if (ops.branchTaken) IssueBranch(ops.branchTarget);
  return true;
}

void C6000Core::EndCycle() {
  ++cycles_;
  for (auto& branch : branches_) {
    if (branch.delay > 0 && --branch.delay == 0) {
      // The target's execute packet is next; a multi-cycle NOP still
      // running is cut short.
      pc_ = branch.target;
      nopCyclesLeft_ = 0;
    }
  }
}

void C6000Core::IssueBranch(std::uint32_t target) {
  for (auto& branch : branches_) {
    if (branch.delay == 0) {
      branch = {target, kDelaySlots};
      return;
    }
  }
}

std::string C6000Core::Describe() const {
  char text[80];
  switch (state_) {
    case CoreState::Idle:
      return "idle";
    case CoreState::Running:
      std::snprintf(text, sizeof text, "running at 0x%08x", static_cast<unsigned>(pc_));
      return text;
    case CoreState::UnknownInstruction:
      std::snprintf(text, sizeof text, "stopped at 0x%08x: unknown instruction 0x%08x",
                    static_cast<unsigned>(pc_), static_cast<unsigned>(stopWord_));
      return text;
  }
  return "idle";
}

}  // namespace talvec::sim
