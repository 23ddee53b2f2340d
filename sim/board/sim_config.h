// The simulated board's settings from environment variables, so that a host
// program using the port-driver stand-in (libtalvec-portio-sim.so) or the
// command-line tool can be pointed at a misbehaving board without a rebuild.
//
//   TALVEC_SIM_VARIANT         board variant 0-5 (default 0).
//   TALVEC_SIM_BASE            I/O base address of the simulated parallel port,
//                              hexadecimal with 0x (0x378) or decimal (888);
//                              default 0x378.  Accesses to other addresses
//                              touch nothing and read 0xFF.
//   TALVEC_SIM_READY           "never": the board never raises its ready line
//                              (it still answers the initialisation packets);
//                              "after:N": ready drops for good after the board
//                              has seen N port accesses (data, status, control
//                              and EPP registers).  Default: always ready once
//                              the link is up.
//                              On the packet board of variants 2 and 4 the
//                              ready line is its handshake line (status bit
//                              7): "never", it never moves; "after:N", it
//                              stops moving after N accesses.
//   TALVEC_SIM_NO_ANSWER       1, 2 or 3: the board does not answer that
//                              initialisation packet.  0 or unset: answers all.
//                              Variants 2 and 4: the board carries out that
//                              request since power-up but does not answer it.
//   TALVEC_SIM_BAD_LINKREG     1: link register 0x0C reads back wrong.
//   TALVEC_SIM_EPP_RETRY_ONLY  1: the SPP-style interface comes up only after
//                              it has once been brought up over EPP and link
//                              register 0x02 written (the start-up's EPP retry).
//                              These two are for variants 0 and 1 only: on 2
//                              and 4 they are refused, as a problem.
//   TALVEC_SIM_REVISION        board revision 0-7, preset in DSP memory at
//                              0x9007FFFC / 0x90080000 (top three bits of the
//                              second word) for variants 0 and 1; for the
//                              packet board of variants 2 and 4 the low three
//                              bits of its revision word (0x90080004 or
//                              0x60000004).  Unset: nothing preset for 0 and
//                              1 (reads 0), revision 0 for 2 and 4.
//   TALVEC_SIM_DIP             DIP switches pressed, a mask 0-15 (bit n:
//                              switch n); default none.
//   TALVEC_SIM_CYCLES_PER_ACCESS  cycles the DSP runs on each host port
//                              access (default 225); 0 runs it only when
//                              started and on TalvecSimRunDsp.
//   TALVEC_SIM_ACCESS_NS       host time each port access takes at the least,
//                              in nanoseconds (a real ISA port: about 1000);
//                              default 0, as fast as the host runs.
//   TALVEC_SIM_PROGRAM         the program file the host loads: its console
//                              I/O symbols are read from it, and its console
//                              output is served.  Unset: no console output.
//   TALVEC_SIM_CONSOLE         a file that also receives the program's
//                              console output (appended).
//   TALVEC_SIM_EVENTS          a file that receives a line for each change of
//                              the LEDs, with the DSP cycle it came at.
//   TALVEC_SIM_CONSOLE_INPUT   1: the program's reads of its standard input
//                              get the host process's standard input, a line
//                              at a time; 0 or unset: they read end of file.
//   TALVEC_SIM_AUDIO_IN        a 16-bit PCM WAV file (mono or stereo) the codec's
//                              line input plays, a frame per sample period
//                              from the codec's start; unset: silence.
//   TALVEC_SIM_AUDIO_OUT       a WAV file that receives every frame the program
//                              sends to the codec (16-bit stereo at the codec's
//                              rate), complete when the host process ends.
//   TALVEC_SIM_RTDX_OUT        RTDX output channels the board serves as the
//                              host's end, NAME=FILE, one a line: the
//                              program's channel variable NAME (a symbol of
//                              TALVEC_SIM_PROGRAM) is enabled and what it
//                              sends is written to FILE (rtdx_host.h).
//   TALVEC_SIM_RTDX_IN         the same for input channels: FILE's bytes go
//                              to the program's reads.
//   TALVEC_SIM_CORRUPT         a word address: the DSP memory keeps that word
//                              wrong (every host write stores it with its lowest
//                              bit inverted), for a host's read-back checks.
//
// An unset or empty variable takes its default.  A value that does not parse
// also takes the default and is reported as a problem.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/board/sim_board.h"

namespace talvec::sim {

// Looks up one environment variable: its value, or null when it is unset.
using EnvLookup = std::function<const char*(const char* name)>;

struct SimConfigResult {
  SimBoardConfig config;
  // One line for each variable whose value was not understood.
  std::vector<std::string> problems;
};

SimConfigResult ParseSimConfig(const EnvLookup& lookup);
// The same on the process environment.
SimConfigResult SimConfigFromEnvironment();

}  // namespace talvec::sim
