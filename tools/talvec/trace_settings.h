// The environment variables by which the tool sets up the tracing port
// driver (portio_trace.cpp) in its own process.
#pragma once

namespace talvec::tool {

inline constexpr char kTraceDriverVariable[] = "TALVEC_TRACE_DRIVER";    // the real driver
inline constexpr char kTraceBaseVariable[] = "TALVEC_TRACE_BASE";        // the port's base
inline constexpr char kTraceVcdVariable[] = "TALVEC_TRACE_VCD";          // the dump's file
inline constexpr char kTracePacketsVariable[] = "TALVEC_TRACE_PACKETS";  // the packets' file
inline constexpr char kTraceHpiVariable[] = "TALVEC_TRACE_HPI";  // the HPI link's exchanges' file

}  // namespace talvec::tool
