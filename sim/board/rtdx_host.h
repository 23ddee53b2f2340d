// The host's end of real-time data exchange for a program linked with TI's
// target library, as the debug host behind the emulator would be.
//
// The target library keeps the program's messages in a ring of records in
// its own memory; its monitor (RTDX_Poll, run by the message interrupt 3)
// hands them out one 32-bit word per host word through the emulation pipe:
// control register 10 is the status (bit 1: a host word waits; the program
// sets bit 6 once it has answered and bit 7 while it has data to send),
// register 11 the data (read: the host's word; written: the reply).  The
// replies are 0 (nothing to send), or a header word {count, command 0,
// checksum} followed by `count` words of one record:
//   word 0  the record's size in bytes, these two words included
//   word 1  the channel: the address of the program's channel variable, or
//           1 for a read request
//   then    the payload, little endian, padded to a word
// A read request's payload is {channel, buffer, bytes wanted, completion
// function}: the host answers it by writing the bytes to the buffer, their
// number to the channel's count (+4) and 0 to its busy word (+8), which is
// what the program's RTDX_read waits for.
//
// Channels are named by their variables' symbols in the program file (C's
// `ochan` is the COFF symbol `_ochan`).  The host enables the channels it
// has files for (their first word to 0x1010) when the program reaches
// `main`, after the C start-up has set them to zero.  An output channel's
// file gets each record as a 32-bit little-endian byte count and the bytes;
// an input channel serves its file's bytes to the program's reads, in order,
// and leaves a read waiting once they are used up, as a host with nothing
// more to send does.  Records for channels without a file are dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip/dsp_memory.h"
#include "sim/chip/sim_device.h"
#include "sim/core/c6000_core.h"

namespace talvec::sim {

// A channel the host serves: its name in the program and its file.
struct RtdxChannelFile {
  std::string name, file;
  bool input = false;
  bool operator==(const RtdxChannelFile&) const = default;
};

// "NAME=FILE" into a channel; false when either part is empty.
bool ParseRtdxChannel(const std::string& text, bool input, RtdxChannelFile* channel);

// The channels' variables in the program file's symbols, in order, and
// last the address of `main` (kNoMain when it has none).  False with the
// reason when the file's symbols cannot be read or a channel is not there.
inline constexpr std::uint32_t kNoMain = 0xFFFFFFFF;
bool FindRtdxChannels(const std::string& programFile, const std::vector<RtdxChannelFile>& channels,
                      std::vector<std::uint32_t>* addresses, std::string* error);

// What has gone through a channel so far.
struct RtdxChannelCount {
  std::string name;
  bool input = false;
  std::uint64_t messages = 0;  // records written, or reads answered
  std::uint64_t bytes = 0;     // their payload bytes
};

// A channel's count as a line without its end, for a host tool reading the
// board's events file: "rtdx=ochan dir=out messages=100 bytes=450".
std::string FormatRtdxCount(const RtdxChannelCount& count);
// False when the line is not one FormatRtdxCount() wrote.
bool ParseRtdxCount(const std::string& line, RtdxChannelCount* count);

// The value the target library stores in a channel's first word to enable it.
inline constexpr std::uint32_t kRtdxEnabled = 0x1010;
// DSP cycles between two word exchanges on the pipe.
inline constexpr std::uint64_t kRtdxExchangeCycles = 1000;

class RtdxHost {
 public:
  RtdxHost(DspMemory& memory, C6000Core& core);
  ~RtdxHost();
  RtdxHost(const RtdxHost&) = delete;
  RtdxHost& operator=(const RtdxHost&) = delete;

  // Finds the channels in the program file's symbols, opens their files
  // (output files truncated) and attaches the pipe to the core.  False
  // with the reason when the file has no such symbol or a file cannot be
  // opened; nothing is attached then.
  bool Open(const std::string& programFile, const std::vector<RtdxChannelFile>& channels,
            std::string* error);

  std::vector<RtdxChannelCount> Counts() const;
  // Why an output channel's file stopped taking messages (a full disk, a
  // FIFO's reader gone), with the file and what it holds; empty while every
  // file has taken all.  The file keeps its whole records.
  const std::string& failure() const { return failure_; }
  // Called with a channel's count each time a message has gone through it.
  std::function<void(const RtdxChannelCount&)> onCount;

 private:
  struct Channel;
  static std::uint64_t NextEvent(void* self);
  static void Advance(void* self, std::uint64_t cycle);
  static void ResetDevice(void* self);
  void Exchange(std::uint64_t cycle);
  void TakeReply(std::uint32_t word);
  void TakeRecord();
  void ServeReads();
  void EnableChannels();
  Channel* ChannelAt(std::uint32_t address);

  DspMemory& memory_;
  C6000Core& core_;
  std::vector<std::unique_ptr<Channel>> channels_;
  std::uint64_t next_ = 0;  // cycle of the next exchange step
  bool open_ = false;       // a host word waits for the program's answer
  std::uint32_t wordsLeft_ = 0;
  std::vector<std::uint32_t> record_;
  std::vector<std::uint8_t> out_;  // a record as its file gets it
  std::string failure_;
  struct ReadRequest {
    std::uint32_t channel, buffer, bytes;
  };
  std::vector<ReadRequest> reads_;
};

}  // namespace talvec::sim
