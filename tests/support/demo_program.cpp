#include "support/demo_program.h"

#include "sim/board/board_wiring.h"
#include "src/board/board_map.h"
#include "support/c6000_encode.h"

namespace talvec::test {

namespace {

using namespace c6000;

constexpr std::uint32_t kServiceTable = 0x00000800;  // ISTP: 1 KiB aligned
constexpr std::uint32_t kRoutine = 0x00000480;
constexpr std::uint32_t kTimer0 = 0x01940000;
constexpr std::uint32_t kTimerGoHoldInternal = 0x2C0;  // GO, HLD (count), CLKSRC
constexpr int kTimerInterrupt = 14;                    // INT14 takes timer 0 at reset
constexpr std::uint32_t kCtlIstp = 5, kCtlIer = 4, kCtlCsr = 1;

}  // namespace

CoffWriter CountingProgram(int variant) {
  const sim::BoardWiring& board = sim::WiringOf(variant);
  const std::uint32_t kLeds = board.cpldUserRegister;  // the LEDs in bits 0-3
  // The timer counts at its fraction of the CPU clock (on the C6713 board
  // a quarter: 56250 ticks a millisecond).
  const auto kTicksPerMillisecond = static_cast<std::uint32_t>(
      sim::CyclesPerMillisecondOf(variant, 0) / board.chip->timers[0].cyclesPerTick);
  // A4: the HPI block, A5: the count, A6: the LED register, A3: timer 0.
  const Bytes text = Words({
      // 0x400
      Mvk(A(4), kDemoHpiBlock),
      Mvkh(A(4), kDemoHpiBlock),
      Mvk(A(6), kLeds),
      Mvkh(A(6), kLeds),
      Mvk(A(5), 0),
      Mvk(B(1), kServiceTable),
      MvcTo(kCtlIstp, B(1)),
      Nop(1),
      // 0x420
      Mvk(A(3), kTimer0),
      Mvkh(A(3), kTimer0),
      Mvk(A(8), kTicksPerMillisecond),
      Mvkh(A(8), kTicksPerMillisecond),
      LdSt(7, A(8), A(3), 1, 0x1),  // PRD
      Mvk(A(8), kTimerGoHoldInternal),
      LdSt(7, A(8), A(3), 0, 0x1),           // CTL
      Mvk(B(1), 1u << kTimerInterrupt | 2),  // IER: INT14, NMIE
      // 0x440
      MvcTo(kCtlIer, B(1)),
      Mvk(B(1), 1),
      MvcTo(kCtlCsr, B(1)),
      Nop(1),
      Nop(1),
      Nop(1),
      Nop(1),
      Nop(1),
      // 0x460: wait for interrupts
      BDisp(0),
      Nop(5),
      0,
      0,
      0,
      0,
      0,
      0,
  });
  // The service routine, branched to from the interrupt's vector.
  const Bytes routine = Words({
      // 0x480
      LdSt(6, A(9), A(6), 0, 0x1),  // the user register: switches in bits 4-7
      L(0x02, A(5), 1, A(5)),       // count += 1
      LdSt(7, A(5), A(4), 0, 0x1),  // into the HPI block
      S(0x26, A(7), 8, A(5)),       // bits 8-11 ...
      LdSt(7, A(7), A(6), 0, 0x1),  // ... on the LEDs
      S(0x26, A(9), 4, A(9)),       // the switches, 0 = pressed ...
      L(0x6E, A(9), 0x1F, A(9)),    // ... inverted ...
      L(0x7A, A(9), 0xF, A(9)),     // ... to a pressed mask
      // 0x4A0
      LdSt(7, A(9), A(4), 1, 0x1),  // into word 1 of the HPI block
      kBIrp,
      Nop(5),
      0,
      0,
      0,
      0,
      0,
  });
  const std::uint32_t vector = kServiceTable + 32 * kTimerInterrupt;
  const Bytes service = Words({
      BDisp(static_cast<std::int32_t>(kRoutine - vector) / 4),
      Nop(5),
      0,
      0,
      0,
      0,
      0,
      0,
  });
  CoffWriter w;
  w.EntryPoint(kDemoEntry);
  w.AddSection(Section(".text").At(kDemoEntry).Data(text).Flags(kStypText));
  w.AddSection(Section(".isr").At(kRoutine).Data(routine).Flags(kStypText));
  w.AddSection(Section(".vectors").At(vector).Data(service).Flags(kStypText));
  w.AddSection(Section(".hpi").At(kDemoHpiBlock).Size(0x10).Flags(kStypBss));
  w.AddSymbol(Symbol("_c_int00").Value(kDemoEntry).Type(kTypeFunction));
  w.AddSymbol(Symbol("_HPI_Block").Value(kDemoHpiBlock).InSection(4).Type(kTypeInt));
  return w;
}

namespace {

constexpr std::uint32_t kMcbsp0 = 0x018C0000, kMcbsp1 = 0x01900000;
// Word offsets of the ports' registers.
constexpr std::uint32_t kDxr = 1, kSpcr = 2, kXcr = 4, kSrgr = 5, kPcr = 9;

// One fetch packet: wait for XRDY of the port at `port` (bit 17 of SPCR),
// then write `word` to its DXR.  The wait branches to the packet's start.
Bytes SendWhenReady(int port, std::uint32_t word) {
  return Words({
      LdSt(6, A(5), port, kSpcr, 0x1),       // SPCR
      Nop(4), Field(0, A(1), A(5), 14, 31),  // EXTU: XRDY
      If(A(1), true) | BDisp(0),             // not ready: again
      Nop(5), Mvk(A(6), word), Mvkh(A(6), word), LdSt(7, A(6), port, kDxr, 0x1),  // DXR
  });
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

CoffWriter ToneProgram() {
  // A3: McBSP0, A4: McBSP1.
  Bytes text = Words({
      // 0x400
      Mvk(A(3), kMcbsp0),
      Mvkh(A(3), kMcbsp0),
      Mvk(A(4), kMcbsp1),
      Mvkh(A(4), kMcbsp1),
      Mvk(A(5), 0x0A00),  // PCR: own bit clock and frame sync
      LdSt(7, A(5), A(3), kPcr, 0x1),
      Mvk(A(5), 9),  // SRGR: CLKGDV 9
      LdSt(7, A(5), A(3), kSrgr, 0x1),
      // 0x420
      Mvk(A(5), 0x40),  // XCR: 16-bit words
      LdSt(7, A(5), A(3), kXcr, 0x1),
      Mvk(A(5), 0),
      Mvkh(A(5), 0x00C10000),  // SPCR: FRST, GRST, XRST
      LdSt(7, A(5), A(3), kSpcr, 0x1),
      Mvk(A(5), 0),
      Mvkh(A(5), 0x00010000),  // McBSP1: XRST; its frames come from the codec
      LdSt(7, A(5), A(4), kSpcr, 0x1),
  });
  Append(text, SendWhenReady(A(3), (8u << 9) | 0x00D));  // 0x440: 8 kHz, USB mode
  Append(text, SendWhenReady(A(3), (9u << 9) | 0x001));  // 0x460: interface active
  for (std::int16_t sample : kDemoTone) {                // 0x480-0x560: a sample a packet
    Append(text, SendWhenReady(A(4), static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample))
                                         << 16));
  }
  Append(text, Words({BDisp((0x480 - 0x580) / 4), Nop(5), 0, 0, 0, 0, 0, 0}));  // 0x580
  CoffWriter w;
  w.EntryPoint(kDemoEntry);
  w.AddSection(Section(".text").At(kDemoEntry).Data(text).Flags(kStypText));
  w.AddSymbol(Symbol("_c_int00").Value(kDemoEntry).Type(kTypeFunction));
  return w;
}

}  // namespace talvec::test
