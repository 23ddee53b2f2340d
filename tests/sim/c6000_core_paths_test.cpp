// The core runs straight-line code on a fast path and falls back on its
// packet-by-packet loop where that path does not go, among others around a
// breakpoint.  A breakpoint on a word in the middle of a packet is never
// hit (pc never stands there), so setting one sends the code around it
// through the packet loop without changing what runs: the same program
// must end with the same state and cycle count either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "sim/core/c6000_core.h"
#include "support/c6000_encode.h"

namespace talvec {
namespace {

using namespace test::c6000;

struct Outcome {
  sim::CoreState state;
  std::uint64_t cycles, instructions;
  std::uint32_t pc;
  std::uint32_t registers[32];
  std::uint32_t stored;
  int breakpointHits;
};

void Place(sim::DspMemory& memory, std::uint32_t address,
           std::initializer_list<std::uint32_t> words) {
  for (std::uint32_t word : words) {
    memory.Write(address, word);
    address += 4;
  }
}

// A loop with an undelayed add and a one-cycle multiply in one packet, the
// multiply reading what the add writes (it sees the value from before), a load whose result lands
// inside a NOP, a store, a conditional branch and a NOP that spans fetch packets; then a store that
// rewrites the next packet of its own fetch packet, which runs as it reads after the store.
constexpr std::uint32_t kNewWord = Mvk(A(9), 7);

Outcome RunProgram(std::uint32_t breakpoint) {
  sim::DspMemory memory;
  Place(memory, 0x00,
        {Mvk(A(1), 300), Mvk(B(15), 0x1000), Mvk(A(2), 3), Mvk(A(10), kNewWord),
         Mvkh(A(10), kNewWord), Mvk(B(14), 0x84)});
  Place(memory, 0x20,
        {L(0x02, A(2), 1, A(2)) | kP, M(0x19, A(4), A(2), A(2)), LdSt(6, A(5), B(15), 1, 0x1),
         Nop(4), L(0x03, A(6), A(5), A(4)) | kP, D(0x13, A(1), 1, A(1)),
         LdSt(7, A(6), B(15), 1, 0x1) | kP, If(A(1)) | BDisp(0)});
  Place(memory, 0x40, {Nop(5)});
  Place(memory, 0x80,
        {LdSt(7, A(10), B(14), 0, 0x1), Mvk(A(9), 1), Mvk(A(11), 1) | kP, Mvk(A(12), 2), kStop});
  sim::C6000Core core(memory);
  int hits = 0;
  core.SetBreakpoint(breakpoint, [&hits] { ++hits; });
  core.Start();
  static constexpr std::uint64_t kSlices[] = {1, 7, 1003, 3, 65, 999, 20001};
  for (std::size_t i = 0; core.Run(kSlices[i % std::size(kSlices)]) == sim::CoreState::Running;)
    ++i;
  Outcome out{
      core.state(), core.cyclesRun(), core.instructionsRun(), core.pc(), {}, memory.Read(0x1004),
      hits};
  for (int i = 0; i < 32; ++i) out.registers[i] = core.reg(i / 16, i % 16);
  return out;
}

TEST(CorePaths, NeverHitBreakpointChangesNothing) {
  const Outcome fast = RunProgram(0xFFFFFFF0);  // a breakpoint on another page
  EXPECT_EQ(fast.state, sim::CoreState::UnknownInstruction);
  EXPECT_EQ(fast.pc, 0x90u);
  EXPECT_EQ(fast.registers[A(1)], 0u);
  EXPECT_EQ(fast.registers[A(2)], 303u);
  EXPECT_EQ(fast.registers[A(9)], 7u);  // the rewritten word ran
  // Each round adds the square of the counter before it stepped.
  std::uint32_t sum = 0;
  for (std::uint32_t n = 3; n < 303; ++n) sum += n * n;
  EXPECT_EQ(fast.stored, sum);
  // The loop's fetch packet, then the rewriting one, through the packet loop.
  for (const std::uint32_t breakpoint : {0x24u, 0x8Cu}) {
    SCOPED_TRACE(breakpoint);
    const Outcome general = RunProgram(breakpoint);
    EXPECT_EQ(general.breakpointHits, 0);
    EXPECT_EQ(general.state, fast.state);
    EXPECT_EQ(general.cycles, fast.cycles);
    EXPECT_EQ(general.instructions, fast.instructions);
    EXPECT_EQ(general.pc, fast.pc);
    EXPECT_EQ(general.stored, fast.stored);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(general.registers[i], fast.registers[i]) << i;
  }
}

// A store to a device that raises an interrupt at once: the interrupt is
// taken right after the store's packet, before the packets that follow it
// on the same fetch packet run, whichever path runs them.
TEST(CorePaths, InterruptRaisedByADeviceStoreIsTakenAfterItsPacket) {
  constexpr std::uint32_t kDevice = 0x01B80000;
  for (const std::uint32_t breakpoint : {0xFFFFFFF0u, 0x44u}) {
    SCOPED_TRACE(breakpoint);
    sim::DspMemory memory;
    sim::C6000Core core(memory);
    sim::SimDevice device;
    device.base = kDevice;
    device.size = 4;
    device.self = &core;
    device.write = [](void* self, std::uint32_t, std::uint32_t, std::uint64_t) {
      static_cast<sim::C6000Core*>(self)->RaiseInterrupt(4);
    };
    core.AttachDevice(device);
    Place(memory, 0x00,
          {Mvk(B(0), 0x400), MvcTo(5, B(0)), Mvk(B(0), 0x12), MvcTo(4, B(0)), Mvk(B(0), 1),
           MvcTo(1, B(0)), Mvk(B(1), kDevice), Mvkh(B(1), kDevice)});
    Place(memory, 0x20, {Nop(1)});
    Place(memory, 0x40,
          {LdSt(7, A(0), B(1), 0, 0x1), Mvk(A(5), 1), Mvk(A(6), 2), Mvk(A(7), 3), kStop});
    Place(memory, 0x480, {L(0x02, A(10), 1, A(5)), kStop});  // A10 = A5 + 1
    core.SetBreakpoint(breakpoint, [] {});
    core.Start();
    EXPECT_EQ(core.Run(1000), sim::CoreState::UnknownInstruction);
    EXPECT_EQ(core.pc(), 0x484u);
    EXPECT_EQ(core.reg(0, 10), 1u);  // A5 was still 0
    EXPECT_EQ(core.reg(0, 5), 0u);
  }
}

}  // namespace
}  // namespace talvec
