// What a debugger shows when the simulated DSP stops (an unknown
// instruction, no memory to fetch from, a breakpoint, the end of a wait):
// where, with the symbol below it, the execute packet there as text, the
// register files, the interrupt and control registers and the words on
// top of the stack.  As plain text and as a JSON object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/chip/dsp_memory.h"
#include "sim/core/c6000_core.h"
#include "sim/core/c6000_disasm.h"

namespace talvec::sim {

// Words of the stack shown: B15 points at the first free word above them
// (the C run-time's stack grows down, B15 at its next free word).
inline constexpr int kStackWordsShown = 8;

// The words of the execute packet at pc: up to the first whose p bit is
// clear, never past its fetch packet; none where the CPU cannot fetch.
std::vector<std::uint32_t> PacketWordsAt(const C6000Core& core, const DspMemory& memory);

// Runs up to `packets` execute packets one at a time (fewer when the core
// stops or reaches a stop breakpoint), appending a line for each to `out`:
// the cycle it issues in, its address, the symbol below it and its text.
// Returns how many ran.
std::size_t TraceRun(C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                     std::size_t packets, std::string* out);

// `symbols` may be null (a program without a symbol table); `what` says
// why it stopped, the core's own description when empty.
std::string StopReportText(const C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                           const std::string& what = {});
std::string StopReportJson(const C6000Core& core, const DspMemory& memory, const SymbolMap* symbols,
                           const std::string& what = {});

}  // namespace talvec::sim
