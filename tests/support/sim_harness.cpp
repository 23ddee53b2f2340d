#include "support/sim_harness.h"

#include <map>
#include <memory>
#include <string>

#include "board_fixture.h"

namespace talvec::test {

namespace {

SimHarness* current = nullptr;

void TALVEC_DRIVER_CALL SimWrite8(std::uint32_t port, std::uint8_t value) {
  if (current) current->board().Write8(port, value);
}
void TALVEC_DRIVER_CALL SimWrite16(std::uint32_t port, std::uint16_t value) {
  if (current) current->board().Write16(port, value);
}
std::uint8_t TALVEC_DRIVER_CALL SimRead8(std::uint32_t port) {
  return current ? current->board().Read8(port) : 0xFF;
}
std::uint16_t TALVEC_DRIVER_CALL SimRead16(std::uint32_t port) {
  return current ? current->board().Read16(port) : 0xFFFF;
}

// The entry points' types, checked against what the library calls.
constexpr PortWriteUcharFn kWrite8 = &SimWrite8;
constexpr PortWriteUshortFn kWrite16 = &SimWrite16;
constexpr PortReadUcharFn kRead8 = &SimRead8;
constexpr PortReadUshortFn kRead16 = &SimRead16;

}  // namespace

SimHarness::SimHarness(const sim::SimBoardConfig& config) : board_(config), previous_(current) {
  FreshBoard();
  current = this;
  os::fake::InstallLibrary("DLPORTIO.DLL", PortDriverExports(kWrite8, kWrite16, kRead8, kRead16));
  for (const char* name : {"LPT1:", "LPT2:", "LPT3:"}) {
    os::fake::AddDevice(name, std::make_shared<os::fake::Device>());
  }
  startedUp_ = test::StartUp(false);
}

SimHarness::SimHarness(int variant, const sim::HpiLinkKnobs& knobs)
    : SimHarness([&] {
        sim::SimBoardConfig config;
        config.variant = variant;
        config.hpiLink = knobs;
        return config;
      }()) {}

SimHarness::~SimHarness() { current = previous_; }

void SimHarness::Select(std::int32_t mode) {
  theDskBoard.dspVersion = board_.config().variant;
  theDskBoard.port.lptBase = static_cast<std::int32_t>(board_.config().base);
  theDskBoard.SetLptMode(mode);
}

SimHarness* SimHarness::Current() { return current; }

}  // namespace talvec::test
