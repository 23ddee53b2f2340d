// What each link is handed with every operation besides its own state: the
// port access, the variant the call serves, and where a failure is
// reported.  A link reports and returns; what happens next (another step, a
// device closed, a different link) is the session's to decide.
#pragma once

#include <cstdint>

#include "board/variant.h"
#include "failure/failure_report.h"
#include "port/port_access.h"

namespace talvec {

struct LinkContext {
  PortAccess& port;
  // The variant of this call (the session's dspVersion, as data).
  std::int32_t dspVersion;
  FailureReport report;

  Failure Reported(const Failure& failure) const { return ReportThrough(report, failure); }
  Carrier carrier() const { return TraitsOf(dspVersion).carrier; }
};

// Programs the port for `mode` as this variant's carrier wants it.
inline void SetLptMode(const LinkContext& link, std::int32_t mode) {
  SetLptMode(link.port, link.carrier(), mode);
}

}  // namespace talvec
