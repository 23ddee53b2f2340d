#include "sim/core/cpu_profile.h"

#include "sim/core/c6000_decode.h"

namespace talvec::sim {

// Conditions: creg 1-3 are B0-B2, 4 and 5 are A1 and A2, 6 is A0 on the
// C64x only, 7 is reserved.
const CpuProfile kC67xCpu = {
    "C67x",
    {{kFixedRows, &kFixedRowCount}, {kFloatRows, &kFloatRowCount}},
    2,
    {0, 16, 17, 18, 1, 2, -1, -1},
    32,
    true,
    false,
    false,
    0x02030000,
    // 256 KiB internal, CE0-CE3 at 0x80000000-0xBFFFFFFF.
    {{0x00000000, 0x00040000}, {0x80000000, 0x40000000}},
    2,
};

const CpuProfile kC64xCpu = {
    "C64x",
    // The C64x rows first: five of them are narrower forms of ABS's row
    // (its src1 field is 0 there; other values are the C64x's unary .L
    // forms: ABS2, SWAP4, UNPKHU4, UNPKLU4 and MVK's 5-bit form).
    {{kC64xRows, &kC64xRowCount}, {kFixedRows, &kFixedRowCount}},
    2,
    {0, 16, 17, 18, 1, 2, 0, -1},
    64,
    false,
    true,
    true,
    0x0C010000,
    // 1 MiB internal, EMIFA's CE0-CE3, EMIFB at 0x60000000.
    {{0x00000000, 0x00100000}, {0x80000000, 0x40000000}, {0x60000000, 0x10000000}},
    3,
};

}  // namespace talvec::sim
