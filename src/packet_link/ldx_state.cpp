#include "packet_link/ldx_state.h"

namespace talvec {

LdxState ldxState{};

void ResetLdxState() { ldxState = LdxState{}; }

}  // namespace talvec
