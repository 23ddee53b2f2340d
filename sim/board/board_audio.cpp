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
  std::optional<WavAudio> in;
  if (!files.in.empty()) {
    in = ReadWavFile(files.in, error);
    if (!in) return false;
  }
  if (!files.out.empty() && !out_.Open(files.out, codec_.rate(), error)) return false;
  in_ = std::move(in);
  inPath_ = files.in;
  warned_ = false;
  return true;
}

void BoardAudio::Reset() {
  for (auto& port : ports_) port->Reset();
  codec_.Reset();
}

std::uint32_t BoardAudio::InputFrame(std::uint64_t k) {
  if (!in_ || k >= in_->frames()) return 0;
  const std::size_t at = static_cast<std::size_t>(k) * in_->channels;
  const auto left = static_cast<std::uint16_t>(in_->samples[at]);
  const auto right = static_cast<std::uint16_t>(in_->samples[at + in_->channels - 1]);
  return std::uint32_t{left} << 16 | right;
}

void BoardAudio::Frame() {
  const std::uint64_t k = codec_.framesDone();
  if (in_ && !warned_ && in_->rate != codec_.rate()) {
    warned_ = true;
    warn(inPath_ + ": " + std::to_string(in_->rate) +
         " Hz, taken sample by sample at the codec's " + std::to_string(codec_.rate()) + " Hz");
  }
  data_->ExternalFrame(InputFrame(k), codec_.nextFrame());
  codec_.FrameDone();
}

}  // namespace talvec::sim
