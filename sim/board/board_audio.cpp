#include "sim/board/board_audio.h"

#include <cstdio>

#include "sim/board/dsp_chip.h"

namespace talvec::sim {

BoardAudio::BoardAudio(DspChip& chip, const CodecWiring& wiring) : core_(chip.core) {
  const ChipProfile& profile = chip.profile();
  for (std::size_t n = 0; n < profile.mcbspCount; ++n) {
    ports_.push_back(std::make_unique<McBsp>(profile.mcbsps[n], chip.selectorInput()));
    ports_.back()->SetCpuClock(wiring.cpuHz);
  }
  codec_.SetCpuClock(wiring.cpuHz);
  control_ = ports_.at(static_cast<std::size_t>(wiring.controlPort)).get();
  data_ = ports_.at(static_cast<std::size_t>(wiring.dataPort)).get();
  control_->owner = data_->owner = this;
  control_->onSent = [](void* owner, std::uint32_t word) {
    BoardAudio& audio = *static_cast<BoardAudio*>(owner);
    audio.codec_.Control(word & 0xFFFF, audio.core_.cyclesRun());
  };
  data_->onSent = [](void* owner, std::uint32_t word) {
    BoardAudio& audio = *static_cast<BoardAudio*>(owner);
    audio.out_.SetRate(audio.codec_.rate());
    audio.out_.Append(static_cast<std::int16_t>(word >> 16), static_cast<std::int16_t>(word));
  };
  // The codec's ports first, as the C6713 board always attached them; a
  // port beside them comes after.
  std::vector<McBsp*> order = {control_, data_};
  for (auto& port : ports_) {
    if (port.get() != control_ && port.get() != data_) order.push_back(port.get());
  }
  for (McBsp* port : order) {
    for (const SimDevice& device : port->Devices()) core_.AttachDevice(device);
  }
  // The codec's frame clock: an event source with no registers of its own.
  SimDevice clock;
  clock.self = this;
  clock.nextEvent = [](void* self) { return static_cast<BoardAudio*>(self)->codec_.nextFrame(); };
  clock.advance = [](void* self, std::uint64_t cycle) {
    BoardAudio& audio = *static_cast<BoardAudio*>(self);
    while (audio.codec_.nextFrame() <= cycle) audio.Frame();
  };
  core_.AttachDevice(clock);
  warn = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

bool BoardAudio::Open(const AudioFiles& files, std::string* error) {
  in_.Close();
  if (!files.in.empty() && !in_.Open(files.in, error)) return false;
  if (!files.out.empty() && !out_.Open(files.out, codec_.rate(), error)) {
    in_.Close();
    return false;
  }
  inPath_ = files.in;
  warned_ = false;
  return true;
}

void BoardAudio::Reset() {
  for (auto& port : ports_) port->Reset();
  codec_.Reset();
}

std::uint32_t BoardAudio::InputFrame(std::uint64_t k) { return in_.Frame(k); }

void BoardAudio::Frame() {
  const std::uint64_t k = codec_.framesDone();
  if (in_.open() && !warned_ && in_.layout().rate != codec_.rate()) {
    warned_ = true;
    warn(inPath_ + ": " + std::to_string(in_.layout().rate) +
         " Hz, taken sample by sample at the codec's " + std::to_string(codec_.rate()) + " Hz");
  }
  data_->ExternalFrame(InputFrame(k), codec_.nextFrame());
  codec_.FrameDone();
}

}  // namespace talvec::sim
