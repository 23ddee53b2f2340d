// The host side of the TI C run-time's console I/O: the run-time's low-level
// I/O functions put a request into its buffer (`__CIOBUF_`) and run the
// instruction at the label `C$$IO$$`, where a debugger would have set a
// breakpoint; the debugger carries out the request and leaves its answer in
// the same buffer before the program goes on.
//
// The buffer, little endian, bytes:
//   request  0-3 length of the data, 4 command, 5-12 parameters, 13- data
//   answer   0-3 length of the data, 4-11 parameters, 12- data
// Parameters are 16-bit words (the lseek offset and the times 32-bit).
//
// Written data for the program's standard output and standard error goes
// to the sink; reads of standard input come from the source (none: end of
// file); open, close, seek and the rest are answered as a debugger would,
// enough for printf, puts and scanf to proceed (files other than the
// standard streams take writes and read as empty).
//
// The simulator finds the label and the buffer in the program file's
// symbol table (ConsoleSymbols): the board only sees memory writes, so the
// file is named to it by a simulator variable or option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sim/chip/dsp_memory.h"

namespace talvec::sim {

struct ConsoleSymbols {
  std::uint32_t ioLabel = 0;  // C$$IO$$
  std::uint32_t buffer = 0;   // __CIOBUF_
};

// The two symbols from a COFF executable; nullopt when the file cannot be
// read or does not have both (its program does no console I/O then).
std::optional<ConsoleSymbols> ReadConsoleSymbols(const char* fileName);

class ConsoleServer {
 public:
  // Receives what the program writes: stream 1 standard output, 2 standard
  // error, others files it opened.
  using Sink = std::function<void(int stream, const char* data, std::size_t size)>;
  // Gives the program's reads of standard input at most `max` bytes into
  // `data`: how many it gave, 0 at the end of the input.
  using Source = std::function<std::size_t(char* data, std::size_t max)>;

  ConsoleServer(DspMemory& memory, std::uint32_t buffer, Sink sink, Source source = {});

  // Carries out the request in the buffer and writes the answer.
  void Serve();

  static constexpr std::uint8_t kOpen = 0xF0, kClose = 0xF1, kRead = 0xF2, kWrite = 0xF3,
                                kSeek = 0xF4, kUnlink = 0xF5, kGetEnv = 0xF6, kRename = 0xF7,
                                kGetTime = 0xF8, kGetClock = 0xF9;

 private:
  // The buffer's bytes from `offset` on, as the core would load and store
  // them.
  void ReadBytes(std::uint32_t offset, std::uint8_t* out, std::uint32_t size);
  void WriteBytes(std::uint32_t offset, const std::uint8_t* data, std::uint32_t size);
  void Answer(const std::uint8_t (&parameters)[8], const std::uint8_t* data, std::uint32_t size);

  DspMemory& memory_;
  std::uint32_t buffer_;
  Sink sink_;
  Source source_;
};

// A Source reading the process's standard input as a terminal gives it:
// one line at a time (up to `max` bytes, the rest left for the next read),
// 0 once it has ended.
std::size_t ReadStandardInputLine(char* data, std::size_t max);

}  // namespace talvec::sim
