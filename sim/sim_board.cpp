#include "sim/sim_board.h"

#include "src/board/variant.h"

namespace talvec::sim {

SimBoard::SimBoard(const SimBoardConfig& config)
    : config_(config), core_(memory_), port_(config.base) {
  if (CarrierOf(config_.variant) == Carrier::LptHpi) {
    auto link = std::make_unique<ParallelHpiBoard>(memory_, config_.hpiLink);
    link->onDspInt = [this] {
      core_.Start();
      core_.Run(kStartCycleBudget);
    };
    link->onDspReset = [this] { core_.Reset(); };
    hpiLink_ = link.get();
    cable_ = std::move(link);
  } else if (CarrierOf(config_.variant) == Carrier::LptHandshake) {
    PacketBoardKnobs knobs = config_.packetLink;
    knobs.variant = config_.variant;
    auto link = std::make_unique<ParallelPacketBoard>(memory_, knobs, config_.packetHandshake);
    link->onRun = [this] {
      core_.Start();
      core_.Run(kStartCycleBudget);
    };
    link->firmware().onReset = [this] { core_.Reset(); };
    packetLink_ = link.get();
    cable_ = std::move(link);
  }
  port_.Attach(cable_.get());
}

}  // namespace talvec::sim
