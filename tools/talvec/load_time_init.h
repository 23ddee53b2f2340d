// Programs linked for load-time initialisation (their .cinit a copy
// section the DSP never gets): the library's loader refuses them, so the
// tool loads them itself through the library's memory writes, as TI's
// loader does: every loaded section, the reset vector to the entry point,
// then each .cinit record's bytes at its address (cinit_records.h).
#pragma once

#include "cinit_records.h"
#include "run_steps.h"

namespace talvec::tool {

// Loads the program through the library's writes and applies its .cinit
// records; says so in one line and in the JSON object.
StepResult LoadWithInitialisation(RunState& run);

// --verify's part for such a program: every record's bytes read back.
StepResult VerifyInitialisation(RunState& run);

}  // namespace talvec::tool
