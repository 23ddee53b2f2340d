// Random programs run on two cores side by side, one with straight runs of
// packets executed as blocks and one packet by packet (SetBlocks(false)),
// in the same uneven slices (many of one cycle): after every slice both
// must stand at the same cycle, instruction count, address, state, idle
// flag, registers, CSR/IER/IFR, breakpoint hits and memory.  The programs
// loop with conditional branches (taken some rounds and not others, some in
// the delay slots of others, some landing while results are in flight or a
// multi-cycle NOP runs), rewrite their own code, load and store through a
// circular buffer, read and restart the timers, poll, go IDLE, run across
// the end of a 64 KiB page and take timer and software interrupts whose
// handler returns through B IRP; between slices the host writes code and
// data, moves a breakpoint, turns polling idle (and its rounds over several
// landings) on and off and runs the blocks core without blocks for a while.
// TALVEC_DIFFERENTIAL_ROUNDS raises the number of programs for a long local
// run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "sim/board/dsp_chip.h"
#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec {
namespace {

using namespace test::c6000;

constexpr std::uint32_t kData = 0x3000;      // B15: loads, stores, the handler's flag
constexpr std::uint32_t kCircular = 0x3800;  // B7 walks it under AMR
constexpr std::uint32_t kTimer0 = 0x01940000;
constexpr std::uint32_t kIdle = 0x0001E000;
// AMR values the programs switch between: B7 circular on BK0 (16 bytes)
// or on BK1 (128 bytes).
constexpr std::uint32_t kAmrSmall = 3u << 16 | 1u << 14;
constexpr std::uint32_t kAmrLarge = 6u << 21 | 2u << 14;
constexpr std::uint32_t kNmie = 2, kInt14 = 1u << 14, kInt15 = 1u << 15;

// Registers the random instructions write; the others hold pointers and
// values the program relies on: A12 the timer's GO, A13 zero, A14 the
// word the program stores into its own code, A15 the handler's count, B7
// the circular pointer, B8 a CSR value, B9 an IER/ISR value, B10/B11 the
// AMR values, B13 the patched word's address, B14 the timer, B15 the data.
constexpr int kWritable[] = {A(0),  A(1),  A(2), A(3), A(4), A(5), A(6), A(7), A(8), A(9),
                             A(10), A(11), B(0), B(1), B(2), B(3), B(4), B(5), B(6), B(12)};
constexpr int kPairs[] = {A(0), A(2), A(4), A(6), A(8), A(10), B(0), B(2), B(4)};
constexpr int kConditions[] = {A(1), A(2), B(0), B(1), B(2)};

struct Program {
  std::vector<std::uint32_t> init;  // at 0x200
  std::uint32_t body = 0;           // where the loop starts
  std::vector<std::uint32_t> words;
  std::uint32_t patch = 0;                  // the word the program and the host rewrite
  std::vector<std::uint32_t> packetStarts;  // addresses, for breakpoints
};

class Generator {
 public:
  // A C64x program may hold C64x instructions (and no floating point).
  explicit Generator(std::uint32_t seed, bool c64x = false) : rng_(seed), c64x_(c64x) {}

  Program Make() {
    Program p;
    timer_ = Pick(3) != 0;
    interrupts_ = timer_ && Pick(4) != 0;
    // Across the first 64 KiB page's end in some programs.
    p.body = Pick(4) == 0 ? 0x10000 - 4 * (8 + Pick(40)) : 0x400 + 4 * Pick(16);
    const int packets = 10 + Pick(30);
    const int patchPacket = Pick(packets);
    std::vector<std::pair<std::size_t, int>> branches;  // word, target packet
    for (int k = 0; k < packets; ++k) {
      p.packetStarts.push_back(p.body + 4 * static_cast<std::uint32_t>(p.words.size()));
      if (k == patchPacket) {
        p.patch = p.packetStarts.back();
        p.words.push_back(Mvk(A(9), 5));
        continue;
      }
      Packet(p, branches, packets);
    }
    // Round again, whatever the branches did.
    branches.push_back({p.words.size(), 0});
    p.words.push_back(BDisp(0));
    p.words.push_back(Nop(1 + Pick(5)));
    for (const auto& [at, target] : branches) {
      const std::uint32_t from = (p.body + 4 * static_cast<std::uint32_t>(at)) & ~31u;
      const auto disp = static_cast<std::int32_t>(p.packetStarts[target] - from) / 4;
      p.words[at] |= BDisp(disp);
    }
    p.init = Init(p);
    return p;
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::uint32_t Word() { return static_cast<std::uint32_t>(rng_()); }

 private:
  int Reg() { return kWritable[Pick(std::size(kWritable))]; }
  int Any() { return Pick(32); }
  int Pair() { return kPairs[Pick(std::size(kPairs))]; }
  int SameSidePair(int dst) {
    for (;;) {
      const int r = Pair();
      if ((r >= 16) == (dst >= 16)) return r;
    }
  }

  std::vector<std::uint32_t> Init(const Program& p) {
    std::vector<std::uint32_t> w;
    auto set = [&w](int reg, std::uint32_t value) {
      w.push_back(Mvk(reg, value));
      w.push_back(Mvkh(reg, value));
    };
    for (int reg : kWritable) set(reg, Pick(3) == 0 ? Word() : Word() % 8);
    const std::uint32_t patchWord = Mvk(A(9), 9);
    set(A(12), 0xC0);  // timer control: GO, HLD
    set(A(13), 0);
    set(A(14), patchWord);
    set(A(15), 0);
    set(B(7), kCircular);
    set(B(8), interrupts_ ? 1 : 0);
    set(B(9), kNmie | (Pick(2) ? kInt14 : kInt15));
    set(B(10), kAmrSmall);
    set(B(11), kAmrLarge);
    set(B(13), p.patch);
    set(B(14), kTimer0);
    set(B(15), kData);
    w.push_back(MvcTo(0, B(10)));  // AMR
    if (timer_) {
      // Timer 0 with a short period, started (GO and HLD) after it is set.
      set(A(0), 4 + static_cast<std::uint32_t>(Pick(60)));
      set(A(1), 0xC0);
      w.push_back(LdSt(7, A(0), B(14), 1, 0x1));
      w.push_back(LdSt(7, A(1), B(14), 0, 0x1));
    }
    w.push_back(MvcTo(4, B(9)));  // IER
    w.push_back(MvcTo(1, B(8)));  // CSR
    const std::uint32_t at = 0x200 + 4 * static_cast<std::uint32_t>(w.size());
    w.push_back(BDisp(static_cast<std::int32_t>(p.body - (at & ~31u)) / 4));
    w.push_back(Nop(5));
    return w;
  }

  std::uint32_t Cond(std::uint32_t word) {
    if (Pick(3) == 0) word |= If(kConditions[Pick(std::size(kConditions))], Pick(2) != 0);
    return word;
  }

  // A C64x-only instruction: packed and dot-product arithmetic, the .D
  // forms, non-aligned accesses in the data, ADDKPC.
  std::uint32_t C64xInstruction(std::uint32_t& dst) {
    const int d = Reg();
    dst = 1u << d;
    const auto r5 = [&] { return static_cast<std::uint32_t>(Any() & 15); };
    // The .M compound and .D extended formats, op in bits 6-10 (6-9).
    const auto mc = [](std::uint32_t op, int dst, std::uint32_t src1, int src2) {
      return M(0, dst, src1, src2) | op << 6 | 0x30;
    };
    const auto dx = [](std::uint32_t op, int dst, std::uint32_t src1, int src2) {
      return M(0, dst, src1, src2) | op << 6 | 0x830;
    };
    switch (Pick(12)) {
      case 0:
        return L(0x05, d, r5(), Any());  // ADD2
      case 1:
        return L(0x66, d, r5(), Any());  // SUB4
      case 2:
        return mc(0x0C, d, r5(), Any());  // DOTP2
      case 3:
        return mc(0x12, d, r5(), Any());  // AVGU4
      case 4:
        return dx(0x2, d, r5(), Any());  // OR
      case 5:
        return D(0x00, d, static_cast<std::uint32_t>(Pick(32)), A(0));  // MVK
      case 6:
        return LdSt(3, d, B(15), static_cast<std::uint32_t>(Pick(32)), 0x1, true);  // LDNW
      case 7:
        dst = 0;
        return LdSt(5, Any(), B(15), static_cast<std::uint32_t>(Pick(31)), 0x1, true);  // STNW
      case 8:
        return mc(0x1E, d, static_cast<std::uint32_t>(Pick(32)), Any());  // ROTL
      case 9: {
        const int e = Pair();
        dst = 3u << e;
        return Pick(2) ? mc(0x00, e, r5(), Any())  // MPY2
                       : LdSt(2, e, B(15), static_cast<std::uint32_t>(Pick(16)), 0x1, true);
      }
      case 10:
        if (d < 16) return dx(0xE, d, r5(), Any());  // XOR
        // ADDKPC: the address of a word near its fetch packet, a NOP count.
        return F(d) << 23 | static_cast<std::uint32_t>(Pick(128)) << 16 |
               static_cast<std::uint32_t>(Pick(4)) << 13 | 0x162;
      default:
        return M(0, d, r5(), Any()) | 0x3u << 6 | 0xC30;  // SADDU4 (.S extended)
    }
  }

  // One instruction (or a short fixed sequence that makes its own packets).
  std::uint32_t Instruction(std::uint32_t& dst) {
    if (c64x_ && Pick(3) == 0) return C64xInstruction(dst);
    const int d = Reg();
    dst = 1u << d;
    const auto r5 = [&] { return static_cast<std::uint32_t>(Any() & 15); };
    const int kind = Pick(33);
    const bool floating = kind == 23 || kind == 24 || kind == 25 || kind == 26 || kind == 32;
    if (c64x_ && floating) return C64xInstruction(dst);
    switch (kind) {
      case 0:
        return L(0x03, d, r5(), Any());
      case 1:
        return L(0x02, d, static_cast<std::uint32_t>(Pick(32)), Any());
      case 2:
        return S(0x32, d, static_cast<std::uint32_t>(Pick(32)), Any());
      case 3:
        return L(0x6E, d, 1, d);  // XOR 1: alternates
      case 4:
        return M(0x19, d, r5(), Any());  // MPY
      case 5:
        return D(0x13, d, 1, d);  // SUB 1
      case 6:
        return L(0x4E, d, static_cast<std::uint32_t>(Pick(8)), Any());  // CMPGTU
      case 7:
        return LdSt(6, d, B(15), static_cast<std::uint32_t>(Pick(32)), 0x1);
      case 8:
        return LdSt(7, Any(), B(15), static_cast<std::uint32_t>(Pick(31)), 0x1);
      case 9:
        return LdSt(static_cast<std::uint32_t>(Pick(6)), d, B(15),
                    static_cast<std::uint32_t>(Pick(32)), 0x1);  // bytes, halves
      case 10:
        dst = 0;
        return LdSt(7, Any(), B(7), static_cast<std::uint32_t>(Pick(4)), 0x9);
      case 11:
        dst |= 1u << B(7);
        return LdSt(6, d, B(7), static_cast<std::uint32_t>(Pick(4)), 0x9);
      case 12:
        dst = 0;
        return LdSt(7, A(14), B(13), 0, 0x1);  // into its own code
      case 13:
        dst = 1u << A(14);
        return Addk(A(14), 0x80);  // the stored MVK's constant
      case 14:
        return LdSt(6, d, B(13), static_cast<std::uint32_t>(Pick(9)), 0x1);  // code
      case 15:
        return LdSt(6, d, B(14), 2, 0x1);  // the timer's count
      case 16:
        dst = 0;
        return MvcTo(0, Pick(2) ? B(10) : B(11));  // AMR
      case 17:
        dst = 0;
        return MvcTo(Pick(2) ? 4 : 2, B(9));  // IER, ISR
      case 18:
        dst = 0;
        return MvcTo(4, B(8));  // IER 0 or 1: none enabled
      case 19:
        dst = 1u << B(8);
        return L(0x6E, B(8), 1, B(8));  // GIE on, off
      case 20:
        dst = 0;
        return MvcTo(1, B(8));  // CSR
      case 21:
        dst = 1u << B(3);
        return MvcFrom(B(3), Pick(2) ? 2 : (Pick(2) ? 1 : 4));  // IFR, CSR, IER
      case 22: {                                                // a long (40-bit) add or shift
        const int e = Pair();
        dst = 3u << e;
        return Pick(2) ? L(0x23, e, r5(), SameSidePair(e)) : S(0x30, e, 3, SameSidePair(e));
      }
      case 23: {  // double precision
        const int e = Pair();
        dst = 3u << e;
        return Pick(2)
                   ? L(0x18, e, static_cast<std::uint32_t>(SameSidePair(e) & 15), SameSidePair(e))
                   : M(0x0E, e, static_cast<std::uint32_t>(SameSidePair(e) & 15), SameSidePair(e));
      }
      case 24:
        return L(0x10, d, r5(), Any());  // ADDSP
      case 25:
        return M(0x1C, d, r5(), Any());  // MPYSP
      case 26:
        return M(0x04, d, r5(), Any());  // MPYI
      case 27:
        return Mvk(d, Word());
      case 28:
      case 29:
      case 30: {
        dst = 1u << 31;  // one branch a packet
        return 0x10;     // B, displacement filled in later
      }
      case 31: {  // a double word loaded into a pair
        const int e = Pair();
        dst = 3u << e;
        return LdSt(6, e, B(15), static_cast<std::uint32_t>(Pick(16)), 0x1, true);
      }
      case 32: {  // a double from a single, a 64-bit integer product
        const int e = Pair();
        dst = 3u << e;
        return Pick(2) ? S(0x02, e, 0, Any() < 16 ? A(Pick(13)) : B(Pick(13)))
                       : M(0x08, e, r5(), Any());
      }
    }
    return 0;
  }

  void Packet(Program& p, std::vector<std::pair<std::size_t, int>>& branches, int packets) {
    const int kind = Pick(12);
    if (kind == 0) {
      p.words.push_back(Nop(1 + Pick(9)));
      return;
    }
    if (kind == 1 && interrupts_ && Pick(4) == 0) {
      p.words.push_back(kIdle);
      return;
    }
    if (kind == 2 && Pick(3) == 0) {
      // Polling: on the handler's flag when interrupts come, else on the
      // timer's count; then the flag cleared.
      const std::uint32_t at = p.body + 4 * static_cast<std::uint32_t>(p.words.size());
      const auto back = static_cast<std::int32_t>(at - ((at + 8) & ~31u)) / 4;
      if (interrupts_) {
        p.words.push_back(LdSt(6, A(1), B(15), 31, 0x1));
        p.words.push_back(Nop(4));
        p.words.push_back(If(A(1), true) | BDisp(back));
        p.words.push_back(Nop(5));
        p.words.push_back(LdSt(7, A(13), B(15), 31, 0x1));
      } else if (timer_) {
        p.words.push_back(LdSt(6, A(2), B(14), 2, 0x1));
        p.words.push_back(Nop(4));
        p.words.push_back(If(A(2), true) | BDisp(back));
        p.words.push_back(L(0x4E, A(2), 2, A(2)) | kP);  // in the branch's delay slots
        p.words.push_back(Nop(5));
      }
      return;
    }
    if (kind == 3 && Pick(2) == 0) {
      // A counted loop of a few packets, its branch in the delay slots of
      // nothing or of a random branch inside it.
      const int counter = kConditions[Pick(std::size(kConditions))];
      p.words.push_back(Mvk(counter, 1 + static_cast<std::uint32_t>(Pick(5))));
      const std::uint32_t top = p.body + 4 * static_cast<std::uint32_t>(p.words.size());
      for (int k = Pick(3); k >= 0; --k) Straight(p);
      p.words.push_back(D(0x13, counter, 1, counter));
      const std::uint32_t at = p.body + 4 * static_cast<std::uint32_t>(p.words.size());
      p.words.push_back(If(counter) | BDisp(static_cast<std::int32_t>(top - (at & ~31u)) / 4));
      p.words.push_back(Nop(1 + Pick(5)));
      return;
    }
    if (kind == 4 && Pick(2) == 0) {
      // A store that rewrites a word shortly after it, in its own fetch
      // packet or the next: the rewritten MVK must run as stored.
      const std::uint32_t at = p.body + 4 * static_cast<std::uint32_t>(p.words.size());
      const int gap = Pick(4);
      const std::uint32_t slot = at + 16 + 4 * static_cast<std::uint32_t>(gap);
      p.words.push_back(Mvk(B(12), slot) | kP);
      p.words.push_back(Mvkh(B(12), slot));
      p.words.push_back(Addk(A(14), 0x80));
      p.words.push_back(LdSt(7, A(14), B(12), 0, 0x1));
      for (int k = 0; k < gap; ++k) p.words.push_back(Nop(1));
      p.words.push_back(Mvk(A(9), 5));
      return;
    }
    const int width = 1 + Pick(4);
    std::uint32_t written = 0;
    for (int i = 0; i < width; ++i) {
      std::uint32_t dst = 0;
      std::uint32_t word = Instruction(dst);
      if (dst & written) continue;  // one write of a register per packet
      written |= dst;
      word = Cond(word);
      if (dst >> 31) branches.push_back({p.words.size(), Pick(packets)});
      p.words.push_back(word | kP);
    }
    p.words.back() &= ~kP;
  }

  // A packet of arithmetic alone (loads, stores and MVC too, no branch).
  void Straight(Program& p) {
    std::uint32_t written = 0;
    for (int i = 1 + Pick(3); i > 0; --i) {
      std::uint32_t dst = 0;
      std::uint32_t word = Instruction(dst);
      if ((dst & written) || (dst & 0x80070006)) continue;  // no branch, counter kept
      written |= dst;
      p.words.push_back(Cond(word) | kP);
    }
    p.words.push_back(Nop(1 + Pick(3)));
  }

  std::mt19937 rng_;
  bool timer_ = false, interrupts_ = false;
  bool c64x_ = false;
};

struct Side {
  sim::DspMemory memory;
  sim::DspChip chip{memory};
  sim::C6000Core& core = chip.core;
  int hits = 0;
};

std::string State(const Side& s) {
  const sim::C6000Core& c = s.core;
  // Appended piece by piece: GCC 12 at -O3 takes " " + std::string&& for
  // an overlapping memcpy (a false -Wrestrict).
  std::string out;
  auto add = [&out](const char* label, auto value) {
    out += label;
    out += std::to_string(value);
  };
  add("cycle ", c.cyclesRun());
  add(" instructions ", c.instructionsRun());
  add(" pc ", c.pc());
  add(" state ", static_cast<int>(c.state()));
  add(" idle ", c.idle());
  add(" hits ", s.hits);
  add(" csr ", c.csr());
  add(" ier ", c.ier());
  add(" ifr ", c.ifr());
  out += " regs";
  for (int i = 0; i < 32; ++i) add(" ", c.reg(i / 16, i % 16));
  return out;
}

void Place(sim::DspMemory& memory, std::uint32_t address, const std::vector<std::uint32_t>& words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

// The handlers of INT14 (timer 0) and INT15: count, raise the flag that
// polling loops wait on, return.
void PlaceVectors(sim::DspMemory& memory) {
  Place(memory, 0, {BDisp(0x200 / 4), Nop(5)});
  for (std::uint32_t vector : {0x1C0u, 0x1E0u}) {
    Place(memory, vector,
          {L(0x02, A(15), 1, A(15)), LdSt(7, A(15), B(15), 31, 0x1) | kP, kBIrp, Nop(5)});
  }
}

std::string FirstMemoryDifference(const Side& a, const Side& b, const Program& p) {
  auto range = [&](std::uint32_t from, std::uint32_t to) -> std::string {
    for (std::uint32_t at = from; at < to; at += 4) {
      if (a.memory.Read(at) != b.memory.Read(at))
        return "memory at " + std::to_string(at) + ": " + std::to_string(a.memory.Read(at)) +
               " vs " + std::to_string(b.memory.Read(at));
    }
    return {};
  };
  std::string d = range(kData, kData + 0x100);
  if (d.empty()) d = range(kCircular, kCircular + 0x100);
  if (d.empty()) d = range(p.body, p.body + 4 * static_cast<std::uint32_t>(p.words.size()));
  return d;
}

// Runs a program on both cores; an empty string when they agree to the end.
std::string RunBoth(const Program& p, Generator& g, std::uint64_t cycles, bool hostActions,
                    bool c64x, std::uint32_t* handlerRuns = nullptr) {
  Side sides[2];
  for (Side& s : sides) {
    PlaceVectors(s.memory);
    Place(s.memory, 0x200, p.init);
    Place(s.memory, p.body, p.words);
  }
  sides[1].core.SetBlocks(false);
  for (Side& s : sides) {
    s.core.SetCpu(c64x ? sim::kC64xCpu : sim::kC67xCpu);  // the C67x's words stop it there
    s.core.Start();
  }
  static constexpr std::uint64_t kSlices[] = {1, 1, 1, 2, 3, 5, 7, 13, 64, 100, 999, 5000};
  for (int slice = 0; sides[0].core.cyclesRun() < cycles; ++slice) {
    const std::uint64_t n = kSlices[g.Pick(std::size(kSlices))];
    if (hostActions) {
      const int action = g.Pick(40);
      const std::uint32_t patch = Mvk(A(9), g.Word() & 0xFF);
      const std::uint32_t data = kData + 4 * static_cast<std::uint32_t>(g.Pick(32));
      const std::uint32_t value = g.Word() % 3;
      const std::uint32_t code =
          p.body + 4 * static_cast<std::uint32_t>(g.Pick(static_cast<int>(p.words.size())));
      if (action == 7) sides[0].core.SetBlocks(false);
      if (action == 8) sides[0].core.SetBlocks(true);
      const std::uint32_t bp = p.packetStarts[g.Pick(static_cast<int>(p.packetStarts.size()))];
      for (Side& s : sides) {
        switch (action) {
          case 0:
            s.memory.Write(p.patch, patch);
            break;
          case 1:
            s.memory.Write(data, value);
            break;
          case 2:
            s.core.SetBreakpoint(bp, [&s] { ++s.hits; });
            break;
          case 3:
            s.core.SetBreakpoint(bp, {});
            break;
          case 4:
            s.core.SetPollingIdle(false);
            break;
          case 5:
            s.core.SetPollingIdle(true);
            break;
          case 6:  // the same word written again
            s.memory.Write(code, s.memory.Read(code));
            break;
          case 9:
            s.core.SetLongPollingRounds(false);
            break;
          case 10:
            s.core.SetLongPollingRounds(true);
            break;
          default:
            break;
        }
      }
    }
    sides[0].core.Run(n);
    sides[1].core.Run(n);
    const std::string a = State(sides[0]), b = State(sides[1]);
    if (a != b)
      return "after slice " + std::to_string(slice) + " (" + std::to_string(n) +
             " cycles)\n blocks:  " + a + "\n packets: " + b;
    const std::string m = FirstMemoryDifference(sides[0], sides[1], p);
    if (!m.empty()) return "after slice " + std::to_string(slice) + ": " + m;
    if (sides[0].core.state() != sim::CoreState::Running) break;
  }
  if (handlerRuns != nullptr) *handlerRuns = sides[0].core.reg(0, 15);
  return {};
}

int Rounds() {
  const char* text = std::getenv("TALVEC_DIFFERENTIAL_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 60;
}

TEST(CoreDifferential, RandomProgramsRunAlikeWithAndWithoutBlocks) {
  const int rounds = Rounds();
  int failures = 0;
  for (int round = 0; round < rounds && failures < 5; ++round) {
    const bool c64x = round % 8 == 7;
    Generator g(static_cast<std::uint32_t>(round) * 7919u + 1, c64x);
    const Program p = g.Make();
    const std::string difference = RunBoth(p, g, 20000, round % 2 == 0, c64x);
    if (!difference.empty()) {
      ++failures;
      ADD_FAILURE() << "program " << round << " (body at " << p.body << "): " << difference;
    }
  }
}

// A loop of one packet and its branch's delay slots, which the blocks run
// round by themselves, while timer 0 interrupts it every few rounds: each
// interrupt must be taken at the landing it is due at, not rounds later.
TEST(CoreDifferential, TimerInterruptsASelfLoopAtItsLanding) {
  for (const std::uint32_t period : {2u, 3u, 7u, 50u}) {
    SCOPED_TRACE(period);
    Program p;
    p.init = {Mvk(B(14), kTimer0),
              Mvkh(B(14), kTimer0),
              Mvk(B(15), kData),
              Mvk(A(0), period),
              Mvk(A(1), 0xC0),
              LdSt(7, A(0), B(14), 1, 0x1),
              LdSt(7, A(1), B(14), 0, 0x1),
              Mvk(B(9), kNmie | kInt14),
              MvcTo(4, B(9)),
              Mvk(B(8), 1),
              MvcTo(1, B(8)),
              BDisp((0x400 - 0x220) / 4),
              Nop(5)};
    p.body = 0x400;
    p.words = {L(0x02, A(3), 1, A(3)) | kP, BDisp(0), Nop(5)};
    p.packetStarts = {0x400};
    Generator slices(period);
    std::uint32_t handlerRuns = 0;
    EXPECT_EQ(RunBoth(p, slices, 20000, false, false, &handlerRuns), "");
    EXPECT_GT(handlerRuns, 20000u / (8 * period * 8));  // it was interrupted, often
  }
}

}  // namespace
}  // namespace talvec
