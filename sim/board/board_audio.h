// The board's audio: the chip's McBSPs beside the core, the codec behind
// two of them (control and data port, as the board wires them), and WAV
// files for the codec's line input and headphone output.  The chip's other
// McBSPs are there, connected to nothing.
//
// The codec's frames are the board's audio clock: at each one, the data
// port receives the next input frame (the input file's frame for that sample
// period, counted from the codec's start; a mono file on both channels;
// silence past its end or without a file) and the word it was given to
// send goes to the output file, left channel from the upper half.  Time is
// the DSP's own: the output holds exactly what the program sent, however
// fast the host runs the core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/aic23_codec.h"
#include "sim/board/wav_file.h"
#include "sim/chip/mcbsp.h"

namespace talvec::sim {

class C6000Core;
class DspChip;

// Which of the chip's McBSPs the codec's ports are wired to, and the DSP
// clock its frames are counted in.
struct CodecWiring {
  int controlPort = 0, dataPort = 1;
  std::uint64_t cpuHz = 225000000;
};

struct AudioFiles {
  std::string in;   // empty: silence
  std::string out;  // empty: nothing written
};

class BoardAudio {
 public:
  explicit BoardAudio(DspChip& chip, const CodecWiring& wiring = {});
  BoardAudio(const BoardAudio&) = delete;
  BoardAudio& operator=(const BoardAudio&) = delete;
  ~BoardAudio() { Finish(); }

  // Opens the input file (read as the codec takes it) and creates the
  // output file; false with the path and what is wrong when either cannot
  // be used (nothing is then opened).
  bool Open(const AudioFiles& files, std::string* error);
  // As the DSP's reset leaves them: both ports and the codec at their
  // power-on values.  The files carry on.
  void Reset();
  // Writes what is buffered and completes the output file's header; only
  // system calls a signal handler may make.
  void Flush() { out_.Flush(); }
  // Flushes and closes the output file.
  void Finish() { out_.Close(); }

  // One line for the input file taken at another rate than the codec's.
  std::function<void(const std::string& line)> warn;

  // 0: the codec's control port, 1: its data port.
  McBsp& port(int n) { return n == 0 ? *control_ : *data_; }
  Aic23Codec& codec() { return codec_; }
  std::uint64_t framesWritten() const { return out_.framesWritten(); }
  // Why the output file stopped taking frames (sim/board/wav_file.h); empty
  // while it takes them all.
  std::string outputFailure() const { return out_.failure(); }

 private:
  void Frame();
  std::uint32_t InputFrame(std::uint64_t k);

  C6000Core& core_;
  std::vector<std::unique_ptr<McBsp>> ports_;  // the chip's, by number
  McBsp* control_ = nullptr;
  McBsp* data_ = nullptr;
  Aic23Codec codec_;
  WavReader in_;
  std::string inPath_;
  bool warned_ = false;
  WavWriter out_;
};

}  // namespace talvec::sim
