// Where a failure goes to be shown: the report the export being served has
// installed (src/api/ decides which failure shows which box).  A link or a
// sequence hands a failure to it where the failure is first known, so that
// boxes come in the order the steps ran.
#pragma once

#include "failure/failure.h"

namespace talvec {

// Null: nothing is shown.
using FailureReport = void (*)(const Failure& failure);

// Shows `failure` through `report`, if there is one, and returns it.
inline Failure ReportThrough(FailureReport report, const Failure& failure) {
  if (report != nullptr) report(failure);
  return failure;
}

}  // namespace talvec
