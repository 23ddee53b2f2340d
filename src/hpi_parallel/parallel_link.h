// The parallel HPI link of variants 0 and 1: the host works the DSP's Host
// Port Interface itself, through a link interface on the parallel port.
// Its state is the device it holds open; the port's base and mode are port
// access (port/port_access.h), shared with the packet link's handshake.
#pragma once

#include <cstdint>

#include "failure/failure.h"
#include "link/link_context.h"
#include "link/link_operations.h"
#include "os/os.h"

namespace talvec::hpi_parallel {

struct ParallelLink {
  // The port's device ("LPT1:"), held open while the link is in use so that
  // no other program takes the port; transfers go through the registers.
  os::Handle device = 0;
  // The last open of the port's device failed: no port is there to reach.
  bool portMissing = false;
};

// What every operation of the link is handed: the port, the variant, the
// report, and the link's own state.
struct Link : LinkContext {
  ParallelLink& parallel;
};

// The link's row of board operations (link_startup.cpp, hpi_access.cpp).
extern const LinkOperations<Link> kOperations;

// ---- bytes over the port (lpt_transfer.cpp) ----
bool LptAddrWrite(const Link& link, std::uint8_t address);
bool LptDataWrite(const Link& link, std::uint8_t value);
bool LptDataWrite(const Link& link, std::uint16_t value);
bool LptDataRead(const Link& link, std::uint8_t* value);
bool LptDataRead(const Link& link, std::uint16_t* value);
bool SendInitPacket(const Link& link, std::uint8_t command);

// ---- link registers and the HPI (hpi_access.cpp) ----
std::uint8_t ApplyEppBit(const Link& link, std::uint8_t value);
bool WriteLinkReg(const Link& link, std::uint8_t reg, std::uint8_t value);
bool ReadLinkReg(const Link& link, std::uint8_t reg, std::uint8_t* value);
bool WriteHpiHalf(const Link& link, std::uint16_t value);
bool ReadHpiHalf(const Link& link, std::uint16_t* value);
bool WriteHPIA(const Link& link, std::uint32_t address);
bool WriteHPIC(const Link& link, std::uint32_t value);
bool WriteHPID(const Link& link, std::uint32_t word);
bool ReadHPID(const Link& link, std::uint32_t* word);
// Programs the link interface for the port mode and reads the check
// register back.
Failure VerifyLink(const Link& link, std::uint8_t value);

}  // namespace talvec::hpi_parallel
