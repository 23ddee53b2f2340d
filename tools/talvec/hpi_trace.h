// Decodes the parallel HPI link's traffic (variants 0 and 1) from the port
// accesses the tracing port driver sees, in every port mode, and writes one
// line per exchange:
//
//   host>board INIT 0x30 answered
//   host>board LINK 0x0C = 0x4B
//   board>host LINK 0x0C = 0x4B
//   host>board HPIA = 0x00001000
//   board>host HPID = 0x0000012C
#pragma once

#include <cstdint>
#include <cstdio>

namespace talvec::tool {

class HpiLinkTrace {
 public:
  explicit HpiLinkTrace(std::FILE* out) : out_(out) {}
  HpiLinkTrace(const HpiLinkTrace&) = delete;
  HpiLinkTrace& operator=(const HpiLinkTrace&) = delete;

  // One access of a port register (offset from the base); `wide` for a
  // 16-bit EPP cycle.
  void Access(std::uint32_t reg, std::uint32_t value, bool write, bool wide);

 private:
  void ControlWritten(std::uint8_t value);
  void DataWritten(std::uint8_t value);
  void Address(std::uint8_t address);
  void Byte(bool write, std::uint8_t value);
  void Half(bool write, std::uint16_t value);
  void Word(bool write, std::uint32_t value);

  std::FILE* out_;
  // The port's lines.
  std::uint8_t data_ = 0xFF;    // last written to the data lines
  std::uint8_t status_ = 0xFF;  // last read from the status lines
  std::uint8_t dataRead_ = 0;   // last read from the data lines (byte mode)
  bool dataWasRead_ = false;
  bool input_ = false;  // the data lines are turned to input
  int nibbles_ = 0;
  std::uint8_t lowNibble_ = 0;
  // An initialisation packet: how far the preamble has come, its command.
  int preamble_ = 0;
  bool command_ = false;
  std::uint8_t commandByte_ = 0;
  bool answered_ = false;
  bool answerRead_ = false;
  // The link: the address byte's access and the bytes of a half-word.
  std::uint8_t address_ = 0;
  int bytes_ = 0;
  std::uint8_t lowByte_ = 0;
  std::uint8_t select_ = 0;  // link register 0: which HPI register, which half
  std::uint16_t lowHalf_ = 0;
};

}  // namespace talvec::tool
