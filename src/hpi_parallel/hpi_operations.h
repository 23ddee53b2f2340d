// The board operations of the parallel HPI link, for the files of this
// folder only: everyone else reaches them through the link's row
// (hpi_parallel::kOperations).
#pragma once

#include <cstdint>

#include "hpi_parallel/parallel_link.h"

namespace talvec::hpi_parallel {

// link_startup.cpp
Failure InitializeDsk(const Link& link);
Failure SetupEmif(const Link& link, std::uint16_t revision);
// hpi_access.cpp
Failure HpiOpen(const Link& link);
Failure Run(const Link& link);
Failure PostInitialize(const Link& link);
Failure ResetDsp(const Link& link, bool reset);
Failure WriteMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                    const std::uint32_t* source);
Failure ReadMemory(const Link& link, std::uint32_t address, std::uint32_t byteCount,
                   std::uint32_t* destination);
Failure ReadRevision(const Link& link, std::uint32_t* revision);

}  // namespace talvec::hpi_parallel
