#include "sim/sim_board.h"

namespace talvec::sim {

std::unique_ptr<LptCable> MakePacketLinkCable(SimBoard& /*board*/,
                                              const SimBoardConfig& /*config*/) {
  // TODO(packet link boards): attach the variant 2/4 parallel-port cable.
  return nullptr;
}

SimBoard::SimBoard(const SimBoardConfig& config)
    : config_(config), core_(memory_), port_(config.base) {
  if (config_.variant == 0 || config_.variant == 1) {
    auto link = std::make_unique<HpiLinkBoard>(memory_, config_.hpiLink);
    link->onDspInt = [this] {
      core_.Start();
      core_.Run(kStartCycleBudget);
    };
    link->onDspReset = [this] { core_.Reset(); };
    hpiLink_ = link.get();
    cable_ = std::move(link);
  } else {
    cable_ = MakePacketLinkCable(*this, config_);
  }
  port_.Attach(cable_.get());
}

}  // namespace talvec::sim
