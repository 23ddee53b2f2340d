// talvec-simboard's options: the board it simulates, the line it serves,
// and the faults its replies carry.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/board/packet_firmware.h"

namespace talvec::simboard {

struct Options {
  sim::PacketBoardKnobs knobs;
  std::string device;      // a serial device to serve; empty: a new pseudo-terminal
  std::string listen;      // [ADDR:]PORT to serve the board on over TCP instead
  double idleSeconds = 0;  // 0: never exit for idleness
  std::size_t maxReadChunk = 0;
  bool verbose = false;
  std::uint32_t dipPressed = 0;
  std::string program;   // for the console I/O symbols
  std::string console;   // a file that also gets the console output
  std::string audioIn;   // WAV file on the codec's line input; empty: silence
  std::string audioOut;  // WAV file for what the program sends to the codec
  long flawedWord = -1;
  // The program's reads of its standard input read ours.
  bool consoleInput = false;
  int statusFd = -1;  // the status channel's descriptor; -1: none
  bool help = false;
};

// The --exit-after-idle rule for a server's loop: false once the idle time
// has passed since `lastByte` (said on stderr when verbose); otherwise the
// longest wait before it in *timeoutMs (-1: no limit).
bool IdleWait(const Options& options, std::chrono::steady_clock::time_point lastByte,
              int* timeoutMs);

enum class ParseOutcome { kRun, kHelpShown, kUsageError };

// Parses the command line into *options; prints the help (on --help) or the
// usage error itself.
ParseOutcome ParseOptions(int argc, char** argv, Options* options);

}  // namespace talvec::simboard
