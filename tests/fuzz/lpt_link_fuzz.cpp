// The parallel port's status, data and 16-bit reads, as a hostile cable
// returns them, into the links that run over the port: the HPI link of
// variants 0 and 1 (VerifyLink, InitializeDSK, the memory operations) in
// every port mode, and the packet link's handshake on variants 2 and 4.  A
// simulated board is behind the port; the input decides, read by read,
// whether the read reaches it untouched or comes back with bits changed.
// Checked on every run:
//  - no operation makes more port accesses than its waits' budgets allow;
//  - a write request the board receives carries the caller's words;
//  - once the cable behaves again, a bring-up that succeeds is followed by
//    a write and a read that give back the caller's words, as the board
//    holds them.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "os/fake/fake_os.h"
#include "port/wait_budget.h"
#include "session/dsk_board.h"
#include "sim/board/sim_board.h"
#include "support/board_fixture.h"
#include "support/c6000_encode.h"
#include "support/sim_harness.h"

namespace {

using talvec::fuzz::CallerWord;
using talvec::fuzz::FuzzInput;
using talvec::fuzz::Get32;

void Check(bool ok, const char* what) { talvec::fuzz::Check(ok, "lpt_link_fuzz", what); }

FuzzInput* input = nullptr;
talvec::test::SimHarness* harness = nullptr;
std::uint64_t accesses = 0;

// Reads changed by the input while it lasts: a byte of 0 to 0xBF lets the
// read through; above, the low bits pick the bits to flip.
template <typename T>
T Hostile(T value) {
  ++accesses;
  if (input == nullptr || input->Empty()) return value;
  const std::uint8_t b = input->Byte();
  if (b < 0xC0) return value;
  return static_cast<T>(value ^ (b & 0x3F ? (b & 0x3F) << (input->Byte() % 8) : 0xFFFF));
}

void TALVEC_DRIVER_CALL Write8(std::uint32_t port, std::uint8_t value) {
  ++accesses;
  harness->board().Write8(port, value);
}
void TALVEC_DRIVER_CALL Write16(std::uint32_t port, std::uint16_t value) {
  ++accesses;
  harness->board().Write16(port, value);
}
std::uint8_t TALVEC_DRIVER_CALL Read8(std::uint32_t port) {
  return Hostile(harness->board().Read8(port));
}
std::uint16_t TALVEC_DRIVER_CALL Read16(std::uint32_t port) {
  return Hostile(harness->board().Read16(port));
}

constexpr talvec::PortWriteUcharFn kWrite8 = &Write8;
constexpr talvec::PortWriteUshortFn kWrite16 = &Write16;
constexpr talvec::PortReadUcharFn kRead8 = &Read8;
constexpr talvec::PortReadUshortFn kRead16 = &Read16;

// Port accesses one operation may make: every wait of the links is a
// bounded count of status reads (the packet link's longest is one read and
// kLdxReceivePolls more per byte step, two steps a byte, up to 255 bytes a
// reply and a few replies an operation); a generous multiple of that.  This
// build shortens the waits (port/wait_budget.h), and the bound with them.
constexpr std::uint64_t kAccessBudget = 8ull * 255 * 2 * (talvec::kLdxReceivePolls + 1) + 100000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const int variants[] = {0, 1, 2, 4};
  const std::uint8_t first = in.Byte();
  const int variant = variants[first % 4];
  const std::int32_t mode = in.Byte() % 5;
  talvec::sim::SimBoardConfig config;
  config.variant = variant;
  // The DSP runs beside the port only when the input asks (the first
  // byte's top four bits all set), and then 1 to 16 cycles an access (its
  // low four bits): what is fuzzed is the host's side, and a core that runs
  // hundreds of cycles on every access costs most of a run.
  const bool dspRuns = (first & 0xF0) == 0xF0;
  config.cyclesPerAccess = dspRuns ? 1 + (first & 0x0F) : 0;
  config.startCycles = dspRuns ? 1000 : 0;
  talvec::test::SimHarness sim(config);
  harness = &sim;
  // Once started the core runs from the reset vector.  There it finds a
  // branch to itself rather than empty memory: nothing the host sees
  // differs (neither stores anything), but a core walking through empty
  // memory decodes every fetch packet anew and takes a page of decoded code
  // every 64 KB, which cost most of a run's time.
  if (dspRuns) {
    sim.memory().Preset(0, talvec::test::c6000::BDisp(0));
    sim.memory().Preset(4, talvec::test::c6000::Nop(5));
  }
  talvec::os::fake::SetTickStepPerCall(1);
  talvec::os::fake::InstallLibrary(
      "DLPORTIO.DLL", talvec::test::PortDriverExports(kWrite8, kWrite16, kRead8, kRead16));
  auto& board = talvec::theDskBoard;
  Check(talvec::test::StartUp(false), "the driver did not bind");
  sim.Select(mode);
  input = &in;

  std::vector<std::uint32_t> words(140);
  auto operation = [&](int op, std::uint32_t address, std::uint32_t count) {
    switch (op) {
      case 0:
        return talvec::test::InitializeDSK(false);
      case 1:
        return talvec::test::Ok(board.HpiOpen());
      case 2:
        return talvec::TraitsOf(variant).link == talvec::LinkFamily::ParallelHpi
                   ? talvec::test::VerifyLink(static_cast<std::uint8_t>(address), false)
                   : talvec::test::Ok(board.Run());
      case 3:
        for (std::uint32_t k = 0; k < count; ++k) words[k] = CallerWord(address + 4 * k);
        return talvec::test::Ok(board.WriteMemory(address, 4 * count, words.data()));
      default:
        std::fill(words.begin(), words.end(), 0xEEEEEEEE);
        return talvec::test::Ok(board.ReadMemory(address, 4 * count, words.data()));
    }
  };
  for (int i = 0; i < 6 && !in.Empty(); ++i) {
    const int op = in.Byte() % 5;
    const std::uint32_t address = 0x00010000u + 4 * (in.Byte() % 64);
    const std::uint32_t count = 1 + in.Byte() % 130;
    const std::uint64_t before = accesses;
    operation(op, address, count);
    Check(accesses - before <= kAccessBudget, "an operation past its wait budgets");
    if (op == 4) Check(words[count] == 0xEEEEEEEE, "a read stored past the words asked for");
  }
  // What the packet board took as write requests carries the caller's words.
  if (auto* packet = sim.board().packetLink()) {
    for (const auto& request : packet->firmware().requests()) {
      if (!request.checksOk || request.command() != 1) continue;
      const auto payload = request.payload();
      Check(payload.size() >= 5 && payload.size() == 5u + 4u * payload[4],
            "a write request of the wrong size");
      const std::uint32_t address = Get32(payload.data());
      for (std::uint32_t k = 0; k < payload[4]; ++k) {
        Check(Get32(payload.data() + 5 + 4 * k) == CallerWord(address + 4 * k),
              "a word not the caller's");
      }
    }
  }
  // The cable behaves again.
  input = nullptr;
  talvec::os::fake::ClearBoxes();
  if (talvec::test::InitializeDSK(false) && talvec::test::Ok(board.HpiOpen())) {
    // On the packet link enough words for two requests each way (a reply
    // taken for the wrong request shows in the second); the HPI link moves
    // every word alike, and a few show that it carries them again.
    const std::uint32_t address = 0x00020000;
    const std::uint32_t count = sim.board().packetLink() != nullptr ? 64 : 8;
    Check(operation(3, address, count), "a write failed on a cable that behaves");
    Check(operation(4, address, count), "a read failed on a cable that behaves");
    for (std::uint32_t k = 0; k < count; ++k) {
      Check(words[k] == CallerWord(address + 4 * k), "read back not the caller's words");
      Check(sim.memory().Read(address + 4 * k) == CallerWord(address + 4 * k),
            "the board holds other words than the caller's");
    }
  }
  harness = nullptr;
  return 0;
}
