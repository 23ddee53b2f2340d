#include "board_calls.h"

#include "api/boxes.h"
#include "hpi_parallel/parallel_link.h"

namespace talvec::test {

namespace {

// The boxes of ResetAndOpenHPI (every box) or of ResetDsk (only those shown
// whatever is asked) for the length of one call.
template <typename Call>
bool WithBoxes(bool showErrors, Call call) {
  const FailureReport outer = theDskBoard.report;
  theDskBoard.report =
      api::BoxesOf(showErrors ? api::Export::ResetAndOpenHPI : api::Export::ResetDsk);
  const bool ok = Ok(call());
  theDskBoard.report = outer;
  return ok;
}

}  // namespace

bool InitializeDSK(bool showErrors) {
  return WithBoxes(showErrors, [] { return theDskBoard.InitializeDSK(); });
}

bool BringUpDsk(bool showErrors) {
  return WithBoxes(showErrors, [] { return theDskBoard.BringUpDsk(); });
}

bool ResetAndOpenHPI(bool showErrors) {
  return WithBoxes(showErrors, [] { return theDskBoard.ResetAndOpenHPI(); });
}

bool ResetAndRunCOFF(const char* fileName, bool findHpiBlock, bool showErrors) {
  return WithBoxes(showErrors, [&] { return theDskBoard.ResetAndRunCOFF(fileName, findHpiBlock); });
}

bool LoadCOFF(const char* fileName, bool showErrors) {
  return WithBoxes(showErrors, [&] { return theDskBoard.LoadCOFF(fileName); });
}

bool StartUp(bool showErrors) {
  return WithBoxes(showErrors, [] { return BindPortDriver(theDskBoard.port, theDskBoard.report); });
}

bool VerifyLink(std::uint8_t value, bool showErrors) {
  return WithBoxes(showErrors,
                   [&] { return hpi_parallel::VerifyLink(theDskBoard.Parallel(), value); });
}

}  // namespace talvec::test
