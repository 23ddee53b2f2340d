// The TMS320C6000 peripheral registers the boards' set-up writes and the
// simulator models, at their published addresses (the C6713 of the
// parallel boards, whose map the C6211 and the packet boards' parts share
// for these; EMIFB only on the variant 4/5 parts).  Header-only, shared by
// the library and the simulator.
#pragma once

#include <cstdint>

namespace talvec::c6000 {

// The peripheral register space.
inline constexpr std::uint32_t kRegisterSpaceBegin = 0x01800000;
inline constexpr std::uint32_t kRegisterSpaceEnd = 0x01C00000;  // exclusive

// ---- EMIF (EMIFA on the parts with two) ----
inline constexpr std::uint32_t kEmifGblctl = 0x01800000;
inline constexpr std::uint32_t kEmifCectl1 = 0x01800004;
inline constexpr std::uint32_t kEmifCectl0 = 0x01800008;
inline constexpr std::uint32_t kEmifCectl2 = 0x01800010;
inline constexpr std::uint32_t kEmifCectl3 = 0x01800014;
inline constexpr std::uint32_t kEmifSdctl = 0x01800018;
inline constexpr std::uint32_t kEmifSdtim = 0x0180001C;
inline constexpr std::uint32_t kEmifSdext = 0x01800020;

// ---- EMIFB ----
inline constexpr std::uint32_t kEmifbGblctl = 0x01A80000;
inline constexpr std::uint32_t kEmifbCectl1 = 0x01A80004;
inline constexpr std::uint32_t kEmifbCectl0 = 0x01A80008;

// ---- cache ----
inline constexpr std::uint32_t kCacheCcfg = 0x01840000;
inline constexpr std::uint32_t kCacheMar0 = 0x01848200;
// Block operations: a base address register, then the word count that
// starts the operation (and reads 0 once it is done).
inline constexpr std::uint32_t kCacheL2wwc = 0x01844004;    // L2 writeback
inline constexpr std::uint32_t kCacheL2wiwc = 0x01844014;   // L2 writeback-invalidate
inline constexpr std::uint32_t kCacheL2iwc = 0x0184401C;    // L2 invalidate
inline constexpr std::uint32_t kCacheL1piwc = 0x01844024;   // L1P invalidate
inline constexpr std::uint32_t kCacheL1dwiwc = 0x01844034;  // L1D writeback-invalidate
inline constexpr std::uint32_t kCacheL1dwwc = 0x01844044;   // L1D writeback
inline constexpr std::uint32_t kCacheL1diwc = 0x0184404C;   // L1D invalidate
// Global operations: bit 0 starts one (and reads 0 once it is done).
inline constexpr std::uint32_t kCacheL2wb = 0x01845000;      // all of L2 written back
inline constexpr std::uint32_t kCacheL2wbinv = 0x01845004;   // all of L2 written back, invalidated
inline constexpr std::uint32_t kCacheL2inv = 0x01845008;     // all of L2 invalidated
inline constexpr std::uint32_t kCacheL1pinv = 0x01845028;    // all of L1P invalidated
inline constexpr std::uint32_t kCacheL1dwb = 0x01845040;     // all of L1D written back
inline constexpr std::uint32_t kCacheL1dwbinv = 0x01845044;  // all of L1D written back, invalidated
inline constexpr std::uint32_t kCacheL1dinv = 0x01845048;    // all of L1D invalidated

// ---- PLL controller ----
inline constexpr std::uint32_t kPllCsr = 0x01B7C100;
inline constexpr std::uint32_t kPllM = 0x01B7C110;
inline constexpr std::uint32_t kPllDiv0 = 0x01B7C114;
inline constexpr std::uint32_t kPllDiv1 = 0x01B7C118;
inline constexpr std::uint32_t kPllDiv2 = 0x01B7C11C;
inline constexpr std::uint32_t kPllDiv3 = 0x01B7C120;
inline constexpr std::uint32_t kPllOscDiv1 = 0x01B7C124;

// ---- timers: control, period and count registers from each base ----
inline constexpr std::uint32_t kTimerBase[2] = {0x01940000, 0x01980000};
inline constexpr std::uint32_t kTimerCtl = 0x0, kTimerPrd = 0x4, kTimerCnt = 0x8;
inline constexpr std::uint32_t kTimerGo = 1u << 6;
inline constexpr std::uint32_t kTimerHld = 1u << 7;  // 0 holds the count

// ---- interrupt selector: which event each CPU interrupt 4-15 takes ----
inline constexpr std::uint32_t kMuxHigh = 0x019C0000;
inline constexpr std::uint32_t kMuxLow = 0x019C0004;
inline constexpr std::uint32_t kExtPolarity = 0x019C0008;
inline constexpr std::uint32_t kMuxHighReset = 0x08202D4B;
inline constexpr std::uint32_t kMuxLowReset = 0x250718A4;
// Selector event numbers.
inline constexpr int kEventTimer[2] = {1, 2};            // TINT0, TINT1
inline constexpr int kEventMcbspTransmit[2] = {12, 14};  // XINT0, XINT1
inline constexpr int kEventMcbspReceive[2] = {13, 15};   // RINT0, RINT1

// ---- McBSP0/1: control registers from each base, data through DRR/DXR or
// the EDMA data port ----
inline constexpr std::uint32_t kMcbspBase[2] = {0x018C0000, 0x01900000};
inline constexpr std::uint32_t kMcbspDataPort[2] = {0x30000000, 0x34000000};
inline constexpr std::uint32_t kMcbspDataPortSize = 0x10000;
inline constexpr std::uint32_t kMcbspDrr = 0x00, kMcbspDxr = 0x04, kMcbspSpcr = 0x08,
                               kMcbspRcr = 0x0C, kMcbspXcr = 0x10, kMcbspSrgr = 0x14,
                               kMcbspMcr = 0x18, kMcbspRcer = 0x1C, kMcbspXcer = 0x20,
                               kMcbspPcr = 0x24;
inline constexpr std::uint32_t kMcbspSize = 0x28;  // bytes of control registers

// ---- EDMA (C621x/C671x): parameter RAM, channel registers, QDMA ----
inline constexpr std::uint32_t kEdmaParamBase = 0x01A00000;
inline constexpr std::uint32_t kEdmaParamSize = 0x800;
inline constexpr std::uint32_t kEdmaEntryBytes = 24;  // OPT SRC CNT DST IDX RLD
inline constexpr std::uint32_t kEdmaEsel0 = 0x01A0FF00, kEdmaEsel1 = 0x01A0FF04,
                               kEdmaEsel3 = 0x01A0FF0C, kEdmaPqsr = 0x01A0FFE0,
                               kEdmaCipr = 0x01A0FFE4, kEdmaCier = 0x01A0FFE8,
                               kEdmaCcer = 0x01A0FFEC, kEdmaEr = 0x01A0FFF0, kEdmaEer = 0x01A0FFF4,
                               kEdmaEcr = 0x01A0FFF8, kEdmaEsr = 0x01A0FFFC;
inline constexpr std::uint32_t kEdmaRegisterEnd = 0x01A10000;
inline constexpr std::uint32_t kQdmaBase = 0x02000000;
inline constexpr std::uint32_t kQdmaSize = 0x40;
inline constexpr std::uint32_t kQdmaStart = 0x20;  // QSOPT...QSIDX: store and submit
inline constexpr int kEventEdma = 8;               // EDMA_INT

// ---- what the C6416 has beyond the C6713's map ----
// A third timer, a third McBSP (its EDMA data port too), their selector
// events, and the selector's reset mapping (INT10 takes the SDRAM timer).
inline constexpr std::uint32_t kTimer2Base = 0x01AC0000;
inline constexpr int kEventTimer2 = 0x13;  // TINT2
inline constexpr std::uint32_t kMcbsp2Base = 0x01A40000;
inline constexpr std::uint32_t kMcbsp2DataPort = 0x38000000;
inline constexpr int kEventMcbsp2Transmit = 0x11, kEventMcbsp2Receive = 0x12;  // XINT2, RINT2
inline constexpr std::uint32_t kMuxHighResetC6416 = 0x08202D43;
// The C64x EDMA's 64 channels: the registers of channels 0-31 are the
// C671x ones (with EPR beside them), those of channels 32-63 sit below.
inline constexpr std::uint32_t kEdmaEprl = 0x01A0FFDC;
inline constexpr std::uint32_t kEdmaEprh = 0x01A0FF9C, kEdmaCiprh = 0x01A0FFA4,
                               kEdmaCierh = 0x01A0FFA8, kEdmaCcerh = 0x01A0FFAC,
                               kEdmaErh = 0x01A0FFB0, kEdmaEerh = 0x01A0FFB4,
                               kEdmaEcrh = 0x01A0FFB8, kEdmaEsrh = 0x01A0FFBC;

}  // namespace talvec::c6000
