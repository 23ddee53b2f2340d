// The EDMA controller: what each kind of transfer moves per event, linking
// and reload, completion codes and the interrupt, latched, cleared and
// CPU-started events, chaining and the QDMA.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board/board_wiring.h"
#include "sim/board/dsp_chip.h"
#include "sim/chip/c6416_profile.h"
#include "sim/chip/edma.h"
#include "support/c6000_encode.h"
#include "support/console_programs.h"

namespace talvec::sim {
namespace {

constexpr std::uint32_t kParam = c6000::kEdmaParamBase;
constexpr std::uint32_t kSrc = 0x1000, kDst = 0x2000;
constexpr int kChannel = 4;  // GPINT4 at reset
constexpr std::uint32_t kTcc = 5;

constexpr std::uint32_t Opt(std::uint32_t esize, std::uint32_t sum, std::uint32_t dum,
                            std::uint32_t extra) {
  return 1u << 29 | esize << Edma::kEsizeShift | sum << Edma::kSumShift | dum << Edma::kDumShift |
         Edma::kTcint | kTcc << Edma::kTccShift | extra;
}
constexpr std::uint32_t Entry(int n) { return kParam + c6000::kEdmaEntryBytes * n; }

struct Rig {
  DspMemory memory;
  std::vector<int> raised;  // EDMA_INT events
  Edma edma{kC6713.edma, memory, EventLine{this, [](void* self, int e) {
                                             static_cast<Rig*>(self)->raised.push_back(e);
                                           }}};
  Rig() {
    // Source bytes 0x00, 0x01, 0x02, ... (so halfword k is 0x(2k+1)(2k)).
    for (std::uint32_t i = 0; i < 64; i += 4)
      memory.Write(kSrc + i, (i + 3) << 24 | (i + 2) << 16 | (i + 1) << 8 | i);
  }
  void SetEntry(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      edma.Write(at, w);
      at += 4;
    }
  }
  std::vector<std::uint8_t> Bytes(std::uint32_t address, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(
          static_cast<std::uint8_t>(memory.Load8(address + static_cast<std::uint32_t>(i))));
    return out;
  }
};

TEST(Edma, EachKindOfTransferMovesItsShareAnEvent) {
  using E = Edma;
  struct Case {
    const char* name;
    std::uint32_t opt, src, cnt, dst, idx, rld;
    int events;                       // until the entry is done
    std::vector<std::uint8_t> moved;  // at kDst afterwards
  };
  const Case cases[] = {
      {"1-D element sync, 16-bit",
       Opt(1, E::kIncrement, E::kIncrement, 0),
       kSrc,
       4,
       kDst,
       0,
       0,
       4,
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"1-D frame sync, 32-bit, two frames",
       Opt(0, E::kIncrement, E::kIncrement, E::kFs),
       kSrc,
       1u << 16 | 2,
       kDst,
       0,
       0,
       2,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"1-D element sync, source by index, reload",
       Opt(1, E::kIndex, E::kIncrement, 0),
       kSrc,
       1u << 16 | 2,
       kDst,
       2u << 16 | 4,
       2u << 16,
       4,
       // halfwords 0, 2 (ELEIDX 4), 3 (FRMIDX 2 from the frame's last), 5
       {0, 1, 4, 5, 6, 7, 10, 11}},
      {"2-D source, element sync: an array an event",
       Opt(2, E::kIncrement, E::kIncrement, E::kTwoDs),
       kSrc,
       2u << 16 | 2,
       kDst,
       8u << 16,
       0,
       3,
       {0, 1, 8, 9, 16, 17}},
      {"2-D source, frame sync: the block at once",
       Opt(2, E::kIncrement, E::kIncrement, E::kTwoDs | E::kFs),
       kSrc,
       2u << 16 | 2,
       kDst,
       8u << 16,
       0,
       1,
       {0, 1, 8, 9, 16, 17}},
      {"2-D destination, 16-bit",
       Opt(1, E::kIncrement, E::kIncrement, E::kTwoDd | E::kFs),
       kSrc,
       1u << 16 | 1,
       kDst,
       4u << 16,
       0,
       1,
       {0, 1, 0, 0, 2, 3}},
      {"destination counting down",
       Opt(0, E::kIncrement, E::kDecrement, E::kFs),
       kSrc,
       3,
       kDst + 8,
       0,
       0,
       1,
       {8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}},
      {"fixed source, 8-bit",
       Opt(2, E::kFixed, E::kIncrement, E::kFs),
       kSrc + 5,
       3,
       kDst,
       0,
       0,
       1,
       {5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetEntry(Entry(kChannel), {c.opt, c.src, c.cnt, c.dst, c.idx, c.rld});
    rig.edma.Write(c6000::kEdmaCier, 1u << kTcc);
    rig.edma.Write(c6000::kEdmaEer, 1u << kChannel);
    for (int e = 1; e <= c.events; ++e) {
      EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 0u) << "before event " << e;
      rig.edma.Input().Raise(kChannel);
    }
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 1u << kTcc);
    EXPECT_EQ(rig.raised, std::vector<int>{c6000::kEventEdma});
    EXPECT_EQ(rig.Bytes(kDst, c.moved.size()), c.moved);
    EXPECT_EQ(rig.edma.Read(Entry(kChannel) + 8), 0u) << "CNT written back";
    // Done: a further event moves nothing.
    rig.memory.Write(kDst, 0xFFFFFFFF);
    rig.edma.Input().Raise(kChannel);
    EXPECT_EQ(rig.memory.Read(kDst), 0xFFFFFFFFu);
  }
}

TEST(Edma, ARunningEntryShowsItsAddressesAndCountsAfterEachEvent) {
  Rig rig;
  rig.SetEntry(Entry(kChannel),
               {Opt(1, Edma::kIncrement, Edma::kFixed, 0), kSrc, 1u << 16 | 3, kDst, 0, 3u << 16});
  rig.edma.Write(c6000::kEdmaEer, 1u << kChannel);
  struct After {
    std::uint32_t src, cnt;
  };
  const After after[] = {
      {kSrc + 2, 1u << 16 | 2}, {kSrc + 4, 1u << 16 | 1}, {kSrc + 6, 3}, {kSrc + 8, 2}};
  for (const After& a : after) {
    rig.edma.Input().Raise(kChannel);
    EXPECT_EQ(rig.edma.Read(Entry(kChannel) + 4), a.src);
    EXPECT_EQ(rig.edma.Read(Entry(kChannel) + 8), a.cnt);
    EXPECT_EQ(rig.edma.Read(Entry(kChannel) + 12), kDst);  // fixed
  }
}

// Ping-pong by linking: the channel's entry links to the pong entry, which
// links to the ping entry, which links to pong again.
TEST(Edma, LinkingReloadsTheEntryAndCompletionsRaiseTheInterrupt) {
  Rig rig;
  constexpr std::uint32_t kPing = Entry(18), kPong = Entry(19);
  const std::uint32_t opt = Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kLink | Edma::kFs);
  auto link = [](std::uint32_t entry) { return entry & 0xFFFF; };
  rig.SetEntry(Entry(kChannel), {opt, kSrc, 2, kDst, 0, link(kPong)});
  rig.SetEntry(kPong, {opt, kSrc + 8, 2, kDst + 0x100, 0, link(kPing)});
  rig.SetEntry(kPing, {opt, kSrc, 2, kDst, 0, link(kPong)});
  rig.edma.Write(c6000::kEdmaEer, 1u << kChannel);
  rig.edma.Write(c6000::kEdmaCier, 1u << kTcc);
  const std::uint32_t targets[] = {kDst, kDst + 0x100, kDst, kDst + 0x100};
  for (std::uint32_t target : targets) {
    rig.memory.Write(target, 0);
    rig.edma.Input().Raise(kChannel);
    EXPECT_EQ(rig.memory.Read(target), target == kDst ? 0x03020100u : 0x0B0A0908u);
    // The pending bit, cleared by a 1; each completion raises EDMA_INT.
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 1u << kTcc);
    rig.edma.Write(c6000::kEdmaCipr, 1u << kTcc);
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 0u);
  }
  EXPECT_EQ(rig.raised.size(), 4u);
  // The channel's entry is a copy of the one it linked to last: pong,
  // having run, linked to ping.
  for (std::uint32_t w = 0; w < 24; w += 4)
    EXPECT_EQ(rig.edma.Read(Entry(kChannel) + w), rig.edma.Read(kPing + w)) << w;
}

TEST(Edma, TheInterruptComesOnlyForEnabledCompletions) {
  Rig rig;
  rig.SetEntry(Entry(kChannel),
               {Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs), kSrc, 1, kDst, 0, 0});
  rig.edma.Write(c6000::kEdmaEsr, 1u << kChannel);
  EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 1u << kTcc);
  EXPECT_TRUE(rig.raised.empty()) << "CIER off";
  rig.edma.Write(c6000::kEdmaCier, 1u << kTcc);  // a pending bit enabled
  EXPECT_EQ(rig.raised.size(), 1u);
  // No TCINT: nothing pending.
  rig.edma.Write(c6000::kEdmaCipr, ~0u);
  rig.SetEntry(
      Entry(kChannel),
      {Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs) & ~Edma::kTcint, kSrc, 1, kDst, 0, 0});
  rig.edma.Write(c6000::kEdmaEsr, 1u << kChannel);
  EXPECT_EQ(rig.memory.Read(kDst), 0x03020100u);
  EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 0u);
  EXPECT_EQ(rig.raised.size(), 1u);
}

TEST(Edma, EventsWaitInErWhileDisabledAndTheCpuStartsChannelsThroughEsr) {
  struct Case {
    const char* name;
    bool clearFirst;      // ECR before EER
    std::uint32_t moved;  // at kDst once EER is set
  };
  for (const Case& c :
       {Case{"served when enabled", false, 0x03020100u}, Case{"cleared by ECR", true, 0u}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.SetEntry(Entry(kChannel),
                 {Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs), kSrc, 1, kDst, 0, 0});
    rig.edma.Input().Raise(kChannel);
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaEr), 1u << kChannel);
    EXPECT_EQ(rig.memory.Read(kDst), 0u);
    if (c.clearFirst) rig.edma.Write(c6000::kEdmaEcr, 1u << kChannel);
    rig.edma.Write(c6000::kEdmaEer, 1u << kChannel);
    EXPECT_EQ(rig.memory.Read(kDst), c.moved);
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaEr), 0u);
  }
  // ESR: whatever EER holds.
  Rig rig;
  rig.SetEntry(Entry(kChannel),
               {Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs), kSrc, 1, kDst, 0, 0});
  rig.edma.Write(c6000::kEdmaEsr, 1u << kChannel);
  EXPECT_EQ(rig.memory.Read(kDst), 0x03020100u);
  EXPECT_EQ(rig.edma.Read(c6000::kEdmaEer), 0u);
}

// A completion code of 8-11 with its CCER bit starts that channel.
TEST(Edma, ACompletionChainsToTheChannelOfItsCode) {
  for (bool chained : {false, true}) {
    SCOPED_TRACE(chained);
    Rig rig;
    const std::uint32_t toEight =
        (Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs) & ~(0xFu << Edma::kTccShift)) |
        8u << Edma::kTccShift;
    rig.SetEntry(Entry(kChannel), {toEight, kSrc, 1, kDst, 0, 0});
    rig.SetEntry(Entry(8), {Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs), kSrc + 4, 1,
                            kDst + 4, 0, 0});
    rig.edma.Write(c6000::kEdmaEer, 1u << kChannel | 1u << 8);
    if (chained) rig.edma.Write(c6000::kEdmaCcer, 1u << 8);
    rig.edma.Input().Raise(kChannel);
    EXPECT_EQ(rig.memory.Read(kDst), 0x03020100u);
    EXPECT_EQ(rig.memory.Read(kDst + 4), chained ? 0x07060504u : 0u);
    EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), chained ? (1u << 8 | 1u << kTcc) : 1u << 8);
  }
}

TEST(Edma, AQdmaTransferRunsWholeOnTheWriteOfAStartingRegister) {
  Rig rig;
  constexpr std::uint32_t q = c6000::kQdmaBase;
  rig.edma.WriteQdma(q + 0x00, Opt(1, Edma::kIncrement, Edma::kIncrement, 0));  // element sync
  rig.edma.WriteQdma(q + 0x04, kSrc);
  rig.edma.WriteQdma(q + 0x08, 1u << 16 | 2);  // two frames of two
  rig.edma.WriteQdma(q + 0x10, 0);
  EXPECT_EQ(rig.memory.Read(kDst), 0u) << "the plain registers start nothing";
  rig.edma.WriteQdma(q + 0x2C, kDst);  // QSDST
  EXPECT_EQ(rig.Bytes(kDst, 8), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rig.edma.Read(c6000::kEdmaCipr), 1u << kTcc);
  // Again from the kept registers, elsewhere.
  rig.edma.WriteQdma(q + 0x2C, kDst + 0x40);
  EXPECT_EQ(rig.memory.Read(kDst + 0x44), 0x07060504u);
}

// On the chip: the McBSP's and the timers' events start channels, the
// completion reaches the CPU as INT8 through the selector, and the core
// reaches the registers and the parameter RAM.
TEST(Edma, OnTheChipEventsStartChannelsAndTheCompletionIsInt8) {
  DspMemory memory;
  DspChip chip(memory);
  ASSERT_NE(chip.edma, nullptr);
  memory.Write(kSrc, 0xCAFEF00D);
  chip.edma->Write(Entry(1), Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs));
  chip.edma->Write(Entry(1) + 4, kSrc);
  chip.edma->Write(Entry(1) + 8, 1);
  chip.edma->Write(Entry(1) + 12, kDst);
  chip.edma->Write(c6000::kEdmaEer, 1u << 1);  // TINT0's channel
  chip.edma->Write(c6000::kEdmaCier, 1u << kTcc);
  chip.selectorInput().Raise(c6000::kEventTimer[0]);
  EXPECT_EQ(memory.Read(kDst), 0xCAFEF00Du);
  EXPECT_NE(chip.core.ifr() & (1u << 8), 0u);
}

// The EDMA as a bus master the core sees: on the timer's event it
// rewrites the first word of a routine the core has already run (and
// decoded) and, chained, sets the flag a polling loop waits on.  The loop
// is left at the event (not at the end of the budget), and the routine's
// second run takes the new word.
TEST(Edma, TheCoreSeesItsWritesToCodeAndToAWordItPolls) {
  using namespace test::c6000;
  for (bool blocks : {false, true}) {
    SCOPED_TRACE(blocks);
    DspMemory memory;
    DspChip chip(memory);
    constexpr std::uint32_t kRoutine = 0x600, kFlag = 0x2000, kNewWord = 0x1100;
    const std::uint32_t opt = Opt(0, Edma::kIncrement, Edma::kIncrement, Edma::kFs);
    const std::uint32_t chainTo8 = (opt & ~(0xFu << Edma::kTccShift)) | 8u << Edma::kTccShift;
    memory.Write(kNewWord, Mvk(A(7), 2));
    memory.Write(kNewWord + 4, 1);  // the flag's value
    test::ProgramText t(0x400);
    const int routine = t.NewLabel(), poll = t.NewLabel();
    const std::uint32_t first[] = {chainTo8, kNewWord, 1, kRoutine, 0, 0};
    const std::uint32_t second[] = {opt, kNewWord + 4, 1, kFlag, 0, 0};
    for (std::uint32_t i = 0; i < 6; ++i) t.Store(Entry(1) + 4 * i, first[i]);
    for (std::uint32_t i = 0; i < 6; ++i) t.Store(Entry(8) + 4 * i, second[i]);
    t.Store(c6000::kEdmaCcer, 1u << 8);
    t.Store(c6000::kEdmaEer, 1u << 1 | 1u << 8);
    t.Call(routine);  // A7 = 1, decoded once
    t.Store(c6000::kTimerBase[0] + c6000::kTimerPrd, 1000);
    t.Store(c6000::kTimerBase[0] + c6000::kTimerCtl, c6000::kTimerGo | c6000::kTimerHld);
    t.Put(Mvk(A(6), kFlag));
    t.Place(poll);
    t.Put(LdSt(6, A(1), A(6), 0, 0x1));  // LDW *A6, A1
    t.Put(Nop(5));
    t.Branch(poll, If(A(1), true));
    t.Call(routine);  // A7 = 2 now
    t.Put(kStop);
    while (t.Here() < kRoutine) t.Put(Nop(1));
    t.Place(routine);
    t.Put(Mvk(A(7), 1));
    t.Put(0x000C0362u);  // B .S2 B3
    t.Put(Nop(5));
    ASSERT_EQ(t.At(routine), kRoutine);
    const std::vector<std::uint32_t> words = t.Words();
    for (std::size_t i = 0; i < words.size(); ++i)
      memory.Write(0x400 + 4 * static_cast<std::uint32_t>(i), words[i]);
    chip.core.SetBlocks(blocks);
    chip.core.Start();
    chip.core.SetPc(0x400);
    EXPECT_EQ(chip.core.Run(10'000'000), CoreState::UnknownInstruction) << chip.core.Describe();
    EXPECT_EQ(chip.core.reg(0, 7), 2u);
    EXPECT_EQ(memory.Load32(kFlag), 1u);
    // The loop leaves at the timer's first event, some thousand cycles in,
    // not at the end of the budget.
    EXPECT_LT(chip.core.cyclesRun(), 20'000u);
  }
}

// The C64x's EDMA, on the chip the C6416 board carries: a 32-bit word
// moved by one frame-synchronised event of channel `channel`.
struct C64xChip {
  DspMemory memory;
  DspChip chip{memory, *WiringOf(4).chip, *WiringOf(4).cpu};

  static constexpr std::uint32_t Opt(std::uint32_t tcc, std::uint32_t extra = Edma::kTcint) {
    return 1u << 29 | Edma::kIncrement << Edma::kSumShift | Edma::kIncrement << Edma::kDumShift |
           (tcc & 0xF) << Edma::kTccShift | (tcc >> 4) << Edma::kTccmShift | Edma::kFs | extra;
  }
  static std::uint32_t SrcOf(int channel) {
    return kSrc + 0x100 * static_cast<std::uint32_t>(channel);
  }
  static std::uint32_t DstOf(int channel) {
    return kDst + 0x100 * static_cast<std::uint32_t>(channel);
  }
  void SetEntry(int channel, std::uint32_t opt, std::uint32_t frames = 0) {
    memory.Write(SrcOf(channel), 0xA5000000u | static_cast<std::uint32_t>(channel));
    memory.Write(SrcOf(channel) + 4, 0x5A000000u | static_cast<std::uint32_t>(channel));
    const std::uint32_t words[] = {opt, SrcOf(channel), frames << 16 | 1, DstOf(channel), 0, 0};
    for (std::uint32_t i = 0; i < 6; ++i) chip.edma->Write(Entry(channel) + 4 * i, words[i]);
  }
  bool Moved(int channel) {
    return memory.Read(DstOf(channel)) == (0xA5000000u | static_cast<std::uint32_t>(channel));
  }
  // A channel mask register, its low or high half by the channel.
  void SetBit(std::uint32_t low, std::uint32_t high, int channel) {
    chip.edma->Write(channel < 32 ? low : high, 1u << (channel % 32));
  }
  std::uint64_t Pending() {
    return std::uint64_t{chip.edma->Read(c6000::kEdmaCiprh)} << 32 |
           chip.edma->Read(c6000::kEdmaCipr);
  }
  bool Interrupted() { return (chip.core.ifr() & (1u << 8)) != 0; }
};

TEST(EdmaC64x, ChannelsEventsCompletionCodesAndChainingBeyondTheC671x) {
  constexpr int kByEsr = -1, kNoChain = -1;
  struct Case {
    const char* name;
    int channel, event;  // kByEsr: started through ESRL/ESRH
    std::uint32_t tcc;
    bool enabled;  // the CIER bit of tcc
    int chainTo;   // a channel CCER lets the completion start
  };
  const Case cases[] = {
      {"channel 19 on TINT2, fixed mapping", 19, c6000::kEventTimer2, 3, true, kNoChain},
      {"channel 18 on McBSP2's receive event", 18, c6000::kEventMcbsp2Receive, 18, true, kNoChain},
      {"channel 40 on its event, TCC 40 in CIPRH", 40, 40, 40, true, kNoChain},
      {"channel 45 by ESRH, TCC 50 not enabled", 45, kByEsr, 50, false, kNoChain},
      {"channel 33 by ESRH, TCC 17 through TCCM", 33, kByEsr, 17, true, kNoChain},
      {"channel 2 chains channel 50 from CCERH", 2, kByEsr, 50, true, 50},
      {"channel 36 chains channel 5 from CCERL", 36, kByEsr, 5, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C64xChip rig;
    ASSERT_NE(rig.chip.edma, nullptr);
    rig.SetEntry(c.channel, C64xChip::Opt(c.tcc));
    if (c.enabled) rig.SetBit(c6000::kEdmaCier, c6000::kEdmaCierh, static_cast<int>(c.tcc));
    if (c.chainTo != kNoChain) {
      rig.SetEntry(c.chainTo, C64xChip::Opt(0, 0));  // no completion of its own
      rig.SetBit(c6000::kEdmaCcer, c6000::kEdmaCcerh, c.chainTo);
      rig.SetBit(c6000::kEdmaEer, c6000::kEdmaEerh, c.chainTo);
    }
    if (c.event == kByEsr) {
      rig.SetBit(c6000::kEdmaEsr, c6000::kEdmaEsrh, c.channel);
    } else {
      rig.SetBit(c6000::kEdmaEer, c6000::kEdmaEerh, c.channel);
      EXPECT_FALSE(rig.Moved(c.channel));
      rig.chip.selectorInput().Raise(c.event);
    }
    EXPECT_TRUE(rig.Moved(c.channel));
    EXPECT_EQ(rig.Pending(), std::uint64_t{1} << c.tcc);
    EXPECT_EQ(rig.Interrupted(), c.enabled);
    if (c.chainTo != kNoChain) {
      EXPECT_TRUE(rig.Moved(c.chainTo));
    }
    EXPECT_EQ(rig.chip.edma->Read(c6000::kEdmaEr) | rig.chip.edma->Read(c6000::kEdmaErh), 0u);
    // A 1 in the pending register's half clears the bit, and only it.
    rig.SetBit(c6000::kEdmaCipr, c6000::kEdmaCiprh, static_cast<int>(c.tcc));
    EXPECT_EQ(rig.Pending(), 0u);
  }
}

// A C64x entry may report each intermediate event (ATCINT, ATCC) before
// its final completion; the C6713 keeps its 16 channels: no high
// registers, TCCM and ATCINT reserved, no event remapping through its
// fixed channels.
TEST(EdmaC64x, AlternateCompletionAndTheC6713KeepsItsSixteenChannels) {
  {
    C64xChip rig;
    ASSERT_NE(rig.chip.edma, nullptr);
    const std::uint32_t atcc = 33u << Edma::kAtccShift | Edma::kAtcint;
    rig.SetEntry(20, C64xChip::Opt(34, Edma::kTcint | atcc), 1);  // two frames
    rig.chip.edma->Write(c6000::kEdmaEsr, 1u << 20);
    EXPECT_EQ(rig.Pending(), std::uint64_t{1} << 33) << "after the first of two frames";
    rig.chip.edma->Write(c6000::kEdmaEsr, 1u << 20);
    EXPECT_EQ(rig.memory.Read(C64xChip::DstOf(20) + 4), 0x5A000014u);
    EXPECT_EQ(rig.Pending(), std::uint64_t{1} << 33 | std::uint64_t{1} << 34);
  }
  DspMemory memory;
  DspChip chip(memory);
  chip.edma->Write(c6000::kEdmaCierh, ~0u);
  chip.edma->Write(c6000::kEdmaEsrh, ~0u);
  EXPECT_EQ(chip.edma->Read(c6000::kEdmaCierh), 0u);
  EXPECT_EQ(chip.edma->Read(c6000::kEdmaErh), 0u);
  // TCC 34 written with TCCM and ATCINT: the C6713 sees TCC 2 at the end only.
  const std::uint32_t opt =
      C64xChip::Opt(34, Edma::kTcint | Edma::kAtcint | 33u << Edma::kAtccShift);
  const std::uint32_t words[] = {opt, kSrc, 1u << 16 | 1, kDst, 0, 0};
  for (std::uint32_t i = 0; i < 6; ++i) chip.edma->Write(Entry(6) + 4 * i, words[i]);
  chip.edma->Write(c6000::kEdmaEsr, 1u << 6);
  EXPECT_EQ(chip.edma->Read(c6000::kEdmaCipr), 0u);
  chip.edma->Write(c6000::kEdmaEsr, 1u << 6);
  EXPECT_EQ(chip.edma->Read(c6000::kEdmaCipr), 1u << 2);
  EXPECT_EQ(chip.edma->Read(c6000::kEdmaCiprh), 0u);
}

}  // namespace
}  // namespace talvec::sim
