// The board operations of the packet link, for the files of this folder
// only: everyone else reaches them through the link's rows
// (packet_link::kOperations23, kOperations45).
#pragma once

#include <cstdint>

#include "packet_link/packet_link.h"

namespace talvec::packet_link {

// ldx_board.cpp
Failure InitializeDsk(const Link& link);
Failure HpiOpen(const Link& link);
Failure Run(const Link& link);
Failure PostInitialize(const Link& link);
Failure ResetDsp(const Link& link, bool reset);
Failure WriteMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source);
Failure ReadMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination);
// ldx_emif.cpp
Failure SetupEmif23(const Link& link, std::uint16_t revision);
Failure SetupEmif45(const Link& link, std::uint16_t revision);
Failure ReadRevision23(const Link& link, std::uint32_t* revision);
Failure ReadRevision45(const Link& link, std::uint32_t* revision);

}  // namespace talvec::packet_link
