// talvec-simboard's options: the board it simulates, the line it serves,
// and the faults its replies carry.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board/packet_firmware.h"
#include "sim/board/rtdx_host.h"

namespace talvec::simboard {

struct Options {
  sim::PacketBoardKnobs knobs;
  std::string device;      // a serial device to serve; empty: a new pseudo-terminal
  std::string listen;      // [ADDR:]PORT to serve the board on over TCP instead
  double idleSeconds = 0;  // 0: never exit for idleness
  // --listen: a client silent this long gives way to a new one (0: never).
  double clientIdleSeconds = 30;
  std::size_t maxReadChunk = 0;
  bool verbose = false;
  std::uint32_t dipPressed = 0;
  std::string program;   // for the console I/O symbols
  std::string console;   // a file that also gets the console output
  std::string events;    // a file that gets the LED changes instead of stderr
  std::string audioIn;   // WAV file on the codec's line input; empty: silence
  std::string audioOut;  // WAV file for what the program sends to the codec
  long flawedWord = -1;
  int statusFd = -1;           // the status channel's descriptor; -1: none
  int debugFd = -1;            // the debug channel's descriptor; -1: none
  std::uint32_t paceBaud = 0;  // --pace: the line's bytes at this speed; 0: at once
  // The program's reads of its standard input read ours.
  bool consoleInput = false;
  // The RTDX channels served, found in the program's symbols.
  std::vector<sim::RtdxChannelFile> rtdx;
  bool help = false;
  bool version = false;  // --version: print the version
  bool manPage = false;  // --man-page: print the manual page
};

// The --exit-after-idle rule for a server's loop: false once the idle time
// has passed since `lastByte` (said on stderr when verbose); otherwise the
// longest wait before it in *timeoutMs (-1: no limit).
bool IdleWait(const Options& options, std::chrono::steady_clock::time_point lastByte,
              int* timeoutMs);

enum class ParseOutcome { kRun, kHelpShown, kUsageError };

// Parses the command line into *options; prints the help (on --help), the
// version (--version), the manual page (--man-page) or the usage error
// itself.
ParseOutcome ParseOptions(int argc, char** argv, Options* options);

}  // namespace talvec::simboard
