#include "coff/coff_test_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "os/fake/fake_os.h"
#include "support/board_fixture.h"

namespace talvec::test {

namespace {

constexpr std::uint32_t kBase = 0x378;

const char* const kLoaderMessages[] = {
    "Error opening file.",
    "Not valid COFF file.",
    "Error reading file.",
    "Not executable COFF file.",
    "Memory allocation failed",
    "COFF Loader Error: Files to be loaded by Tessaly must be linked with the run-time "
    "autoinitialization option (-c).",
    "Error writing to DSK",
    "Error writing reset interrupt vector to DSK",
};

}  // namespace

CoffTestBoard::CoffTestBoard() {
  FreshBoard();
  sim::SimBoardConfig config;
  config.variant = 0;
  config.base = kBase;
  sim_ = std::make_unique<sim::SimBoard>(config);

  os::fake::SetNtFamily(false);
  os::fake::AddDevice("LPT1:", std::make_shared<os::fake::Device>());
  os::fake::PortHandler ports;
  ports.write8 = [this](std::uint32_t port, std::uint8_t value) {
    sim_->Write8(port, value);
    Check();
  };
  ports.write16 = [this](std::uint32_t port, std::uint16_t value) {
    sim_->Write16(port, value);
    Check();
  };
  ports.read8 = [this](std::uint32_t port) -> std::uint8_t {
    std::uint8_t value = sim_->Read8(port);
    // A cut link: the ready line (status bit 7) stays low.
    if (cut_ && port == kBase + kLptStatus) value &= 0x7F;
    return value;
  };
  ports.read16 = [this](std::uint32_t port) { return sim_->Read16(port); };
  os::fake::SetDirectPorts(ports);

  theDskBoard.dspVersion = 0;
  theDskBoard.lptBase = static_cast<std::int32_t>(kBase);
  broughtUp_ = theDskBoard.StartUp(true);
  theDskBoard.setLptMode(kLptEpp);
  broughtUp_ = broughtUp_ && theDskBoard.InitializeDSK(true) && theDskBoard.HpiOpen();
  sim_->memory().Clear();
  os::fake::ClearBoxes();
}

void CoffTestBoard::Check() {
  if (cutAt_ && sim_->hpiLink() != nullptr && sim_->hpiLink()->hpia() == *cutAt_) cut_ = true;
}

std::vector<std::string> LoaderBoxes() {
  std::vector<std::string> out;
  for (const os::fake::Box& box : os::fake::Boxes()) {
    EXPECT_EQ(box.caption, "TALVEC_DLL") << box.text;
    EXPECT_EQ(box.flags, 0x1010u) << box.text;
    if (std::find(std::begin(kLoaderMessages), std::end(kLoaderMessages), box.text) !=
        std::end(kLoaderMessages)) {
      out.push_back(box.text);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::uint32_t>> SymbolTable() {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (std::int32_t i = 0; i < theDskBoard.symbolCount; ++i) {
    out.emplace_back(theDskBoard.symbols[i].name, theDskBoard.symbols[i].value);
  }
  return out;
}

}  // namespace talvec::test
