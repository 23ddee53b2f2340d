// A serial device for the recording platform layer with a simulated packet
// board on the other end of the line: what the library writes goes to the
// board's firmware, what the library reads comes from the board's replies.
//
// Each platform call can be made to fail, and every call is counted; the
// applied time-outs and line settings are kept in the base class's fields.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/fake/fake_os.h"
#include "sim/board/serial_packet_board.h"
#include "sim/chip/dsp_memory.h"

namespace talvec::test {

class FakeSerialDevice : public os::fake::Device {
 public:
  // The board's clock for delayed replies; the default is the platform
  // layer's tick count (reading it moves the tick by its step per call, but
  // it is read only while a reply is delayed).
  static sim::SerialPacketBoard::Clock DefaultClock();

  // A board with DSP memory of its own.
  explicit FakeSerialDevice(sim::PacketBoardKnobs knobs = {},
                            sim::SerialPacketBoard::Clock clock = DefaultClock());
  // A board on the given DSP memory (shared with a core or a test).
  FakeSerialDevice(sim::DspMemory& memory, sim::PacketBoardKnobs knobs = {},
                   sim::SerialPacketBoard::Clock clock = DefaultClock());

  bool GetTimeouts(os::CommTimeouts* timeouts) override;
  bool SetTimeouts(const os::CommTimeouts& timeouts) override;
  bool GetState(os::CommState* state) override;
  bool SetState(const os::CommState& state) override;
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override;
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override;
  // Drops the reply bytes that are ready; a reply still on its way (a late
  // one) is not there yet and stays.
  bool Purge() override;

  sim::SerialPacketBoard& board() { return board_; }
  sim::PacketFirmware& firmware() { return board_.firmware(); }
  sim::DspMemory& memory() { return memory_; }

  // Calls that fail (return false, doing nothing).
  struct Failures {
    bool getTimeouts = false;
    bool setTimeouts = false;
    bool getState = false;
    bool setState = false;
    bool read = false;
    bool write = false;
    bool purge = false;
  } fail;
  // The write call with this number (1: the first) stops short after this
  // many bytes, as when its time-out runs out: the board gets only those,
  // and the call says so.  0: every write goes out whole.
  int shortWriteCall = 0;
  std::uint32_t shortWriteBytes = 0;

  // Every byte the library wrote, in order, also call by call, and the size
  // of its last read.
  std::vector<std::uint8_t> written;
  std::vector<std::vector<std::uint8_t>> writes;
  std::uint32_t lastReadSize = 0;
  int getTimeoutsCalls = 0;
  int getStateCalls = 0;
  int readCalls = 0;
  int writeCalls = 0;

 private:
  std::unique_ptr<sim::DspMemory> ownMemory_;
  sim::DspMemory& memory_;
  sim::SerialPacketBoard board_;
};

}  // namespace talvec::test
