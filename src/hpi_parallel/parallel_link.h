// The parallel HPI link of variants 0 and 1: the host works the DSP's Host
// Port Interface itself, through a link interface on the parallel port.
// Its state is the device it holds open; the port's base and mode are port
// access (port/port_access.h), shared with the packet link's handshake.
#pragma once

#include <cstdint>

#include "board/failure.h"
#include "os/os.h"

namespace talvec {
class DskBoard;
}

namespace talvec::hpi_parallel {

struct ParallelLink {
  // The port's device ("LPT1:"), held open while the link is in use so that
  // no other program takes the port; transfers go through the registers.
  os::Handle device = 0;
  // The last open of the port's device failed: no port is there to reach.
  bool portMissing = false;
};

// ---- bytes over the port (lpt_transfer.cpp) ----
bool LptAddrWrite(DskBoard& board, std::uint8_t address);
bool LptDataWrite(DskBoard& board, std::uint8_t value);
bool LptDataWrite(DskBoard& board, std::uint16_t value);
bool LptDataRead(DskBoard& board, std::uint8_t* value);
bool LptDataRead(DskBoard& board, std::uint16_t* value);
bool SendInitPacket(DskBoard& board, std::uint8_t command);

// ---- link registers and the HPI (hpi_access.cpp) ----
std::uint8_t ApplyEppBit(const DskBoard& board, std::uint8_t value);
bool WriteLinkReg(DskBoard& board, std::uint8_t reg, std::uint8_t value);
bool ReadLinkReg(DskBoard& board, std::uint8_t reg, std::uint8_t* value);
bool WriteHpiHalf(DskBoard& board, std::uint16_t value);
bool ReadHpiHalf(DskBoard& board, std::uint16_t* value);
bool WriteHPIA(DskBoard& board, std::uint32_t address);
bool WriteHPIC(DskBoard& board, std::uint32_t value);
bool WriteHPID(DskBoard& board, std::uint32_t word);
bool ReadHPID(DskBoard& board, std::uint32_t* word);
// Programs the link interface for the port mode and reads the check
// register back.
Failure VerifyLink(DskBoard& board, std::uint8_t value);

// ---- the board operations (link_startup.cpp, hpi_access.cpp) ----
Failure InitializeDsk(DskBoard& board);
Failure SetupEmif(DskBoard& board, std::uint16_t revision);
Failure HpiOpen(DskBoard& board);
Failure Run(DskBoard& board);
Failure PostInitialize(DskBoard& board);
Failure ResetDsp(DskBoard& board, bool reset);
Failure WriteMemory(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source);
Failure ReadMemory(DskBoard& board, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination);
Failure ReadRevision(DskBoard& board, std::uint32_t* revision);

}  // namespace talvec::hpi_parallel
