// Polling loops that store on every round, as code built for debugging
// does (its arguments and locals live on the stack): a loop that reads the
// DIP switches through a call, storing the same words each round, waits
// like one that stores nothing; one whose stores change memory, or that
// lights and puts out an LED each round, runs every round.  Either way the
// core gives what it gives with polling idle off: the same cycles,
// registers and memory, and the loop sees a switch pressed when it would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"
#include "support/core_state.h"

namespace talvec::sim {
namespace {

using namespace test::c6000;

constexpr std::uint32_t kLoop = 0x40, kFunction = 0x80, kExit = 0xC0;

// Polling idle passes waiting rounds at once: its counters differ.
std::string State(const C6000Core& core) { return test::CoreStateText(core, false); }

// What the called function does besides reading the switches into A1.
enum class Round { kSameStores, kCounter, kLedBlink };

void Place(DspMemory& memory, Round round) {
  auto put = [&memory](std::uint32_t address, const std::vector<std::uint32_t>& words) {
    for (std::uint32_t word : words) {
      memory.Write(address, word);
      address += 4;
    }
  };
  // The stack at 0x2000, A10 the user register, B4 an argument.
  put(0, {Mvk(B(15), 0x2000), Mvk(A(10), DspMemory::kUserRegister & 0xFFFF),
          Mvkh(A(10), DspMemory::kUserRegister & 0xFFFF0000), Mvk(B(4), 5), Mvk(A(2), 0x10),
          BDisp(static_cast<std::int32_t>(kLoop / 4)), Nop(5)});
  // The loop: the call (its return address in B3), then round again while
  // switch 0 (bit 4, 0 when pressed) is not pressed.
  put(kLoop,
      {Mvk(B(3), kLoop + 0x20), BDisp(static_cast<std::int32_t>((kFunction - kLoop) / 4)), Nop(5)});
  put(kLoop + 0x20,
      {If(A(1)) | BDisp(-8),
       If(A(1), true) | BDisp(static_cast<std::int32_t>((kExit - kLoop - 0x20) / 4)), Nop(5)});
  std::vector<std::uint32_t> body = {LdSt(7, B(4), B(15), 1, 0x1)};  // STW B4,*+B15[1]
  if (round == Round::kCounter) {
    // The counter at B15[2] goes up, its register cleared: only memory tells.
    body.insert(body.end(), {LdSt(6, A(6), B(15), 2, 0x1), Nop(5), L(0x02, A(6), 1, A(6)),
                             LdSt(7, A(6), B(15), 2, 0x1), Mvk(A(6), 0)});
  } else if (round == Round::kLedBlink) {
    body.insert(body.end(), {Mvk(A(7), 1), LdSt(7, A(7), A(10), 0, 0x1), Mvk(A(7), 0),
                             LdSt(7, A(7), A(10), 0, 0x1)});
  }
  body.insert(body.end(), {LdSt(6, A(1), A(10), 0, 0x1), Nop(5), L(0x7B, A(1), A(2), A(1)),
                           0x000C0362u /* B B3 */, Nop(5)});
  put(kFunction, body);
  put(kExit, {BDisp(0), Nop(5)});
}

TEST(StoreRounds, ALoopThatStoresTheSameWordsWaitsAndSeesTheSwitch) {
  struct Case {
    const char* what;
    Round round;
    bool waits;
  };
  static constexpr std::uint64_t kSlices[] = {1, 7, 10007, 3, 65536, 999, 5, 25001};
  for (const Case& c : {Case{"the same words stored", Round::kSameStores, true},
                        Case{"a counter in memory", Round::kCounter, false},
                        Case{"an LED lit and put out", Round::kLedBlink, false}}) {
    SCOPED_TRACE(c.what);
    DspMemory memories[2];
    C6000Core waiting{memories[0]}, running{memories[1]};
    running.SetPollingIdle(false);
    for (DspMemory& memory : memories) Place(memory, c.round);
    waiting.Start();
    running.Start();
    bool waited = false;
    for (std::size_t i = 0; i < 48; ++i) {
      if (i == 24) {  // switch 0 pressed: the loop leaves for kExit
        memories[0].SetDipSwitches(1);
        memories[1].SetDipSwitches(1);
      }
      const std::uint64_t slice = kSlices[i % std::size(kSlices)];
      ASSERT_EQ(waiting.Run(slice), CoreState::Running) << waiting.Describe();
      ASSERT_EQ(running.Run(slice), CoreState::Running);
      ASSERT_EQ(State(waiting), State(running)) << "after slice " << i;
      waited = waited || (i < 24 && waiting.idle());
    }
    EXPECT_EQ(waited, c.waits);
    EXPECT_EQ(waiting.pc() & ~31u, kExit) << "the loop saw the switch";
    for (std::uint32_t a = 0x2000; a < 0x2010; a += 4)
      EXPECT_EQ(memories[0].Read(a), memories[1].Read(a)) << "at " << a;
    EXPECT_EQ(memories[0].leds(), memories[1].leds());
  }
}

}  // namespace
}  // namespace talvec::sim
