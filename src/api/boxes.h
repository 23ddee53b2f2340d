// The message boxes of the exports: which failure shows which box, and
// which exports show the boxes they may leave out.  Hosts see exactly these
// boxes, with these texts and captions; the table in boxes.cpp is the one
// place that says so.
#pragma once

#include "session/dsk_board.h"

namespace talvec::api {

// The exports that can meet a failure.
enum class Export : std::uint8_t {
  StartUp,
  ResetDsk,
  ResetAndOpenHPI,
  LoadCOFF,
  Run,
  ResetAndRunCOFF,
  Write,
  Read,
};

// The report the export installs for its call.
FailureReport BoxesOf(Export exported);
// True for the exports asked to show no errors but those always shown:
// the platform's own error lines are held back while they run.
bool ShowsNoErrors(Export exported);

}  // namespace talvec::api
