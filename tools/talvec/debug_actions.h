// The debugger's actions of `talvec run` on the simulated board of the
// parallel variants: breakpoints set before the program starts, and
// continue, step, until, regs and set-reg in the order given.
#pragma once

#include "actions.h"
#include "output.h"
#include "run_steps.h"

namespace talvec::tool {

// Whether the run asks for any of them.
bool AsksForDebugger(const RunOptions& o);
// Tells the board the program's symbols and sets every --break.
StepResult SetBreakpoints(RunState& run);
// When a breakpoint has halted the DSP: where, and its registers.
StepResult ReportHalt(RunState& run);
// Where a stopped DSP is, what it met there, its registers and stack, when
// the board's debugger can tell (the simulated parallel variants).
void ReportStop(RunState& run);
// Carries out one of the debugger's actions.
StepResult DoDebugAction(const Action& a, RunState& run, JsonObject& j);

}  // namespace talvec::tool
