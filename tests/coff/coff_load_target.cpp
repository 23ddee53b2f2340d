#include "coff/coff_load_target.h"
#include "board_calls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "os/fake/fake_os.h"

namespace talvec::test {

namespace {

const char* const kLoaderMessages[] = {
    "Error opening file.",
    "Not valid COFF file.",
    "Error reading file.",
    "Not executable COFF file.",
    "Memory allocation failed",
    ("COFF Loader Error: Files to be loaded by Tessaly must be linked with the run-time "
     "autoinitialization option (-c)."),
    "Error writing to DSK",
    "Error writing reset interrupt vector to DSK",
};

// The port accesses a bring-up takes on a healthy board.
std::uint64_t BringUpAccesses() {
  static const std::uint64_t count = [] {
    SimHarness probe(0);
    probe.Select(kLptEpp);
    test::InitializeDSK(false);
    test::Ok(theDskBoard.HpiOpen());
    return probe.hpiLink()->accessCount();
  }();
  return count;
}

}  // namespace

CoffLoadTarget::CoffLoadTarget(LinkFault fault, std::optional<std::uint64_t> readyStopsAfter) {
  sim::HpiLinkKnobs knobs;
  knobs.readyNever = fault == LinkFault::Dead;
  if (readyStopsAfter) knobs.readyStopsAfter = BringUpAccesses() + *readyStopsAfter;
  harness_ = std::make_unique<SimHarness>(0, knobs);
  harness_->Select(kLptEpp);
  broughtUp_ =
      harness_->startedUp() && test::InitializeDSK(true) && test::Ok(theDskBoard.HpiOpen());
  bringUpAccesses_ = harness_->hpiLink()->accessCount();
  harness_->memory().Clear();
  os::fake::ClearBoxes();
}

std::uint64_t CoffLoadTarget::accessesSinceBringUp() const {
  return harness_->hpiLink()->accessCount() - bringUpAccesses_;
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
