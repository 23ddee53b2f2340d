// LoadCOFF on arbitrary bytes.  The bytes become the file (the loader opens
// by name, so they go to one file in memory per process, rewritten
// for each input), and the sections land in a simulated variant-0 board whose link is
// brought up once.  Besides what the sanitizers catch, each run checks what
// must hold whatever the file says, and aborts when it does not:
//  - the symbol table holds 0 to 4999 entries, each name NUL-terminated
//    within its slot and made of letters, digits and '_' only;
//  - every box is an error box of the library, and only the loader's boxes
//    that do not depend on showErrors appear when it is false;
//  - no section sends more words than the file holds bytes for (rounded up
//    to a word), so at most that many per section header plus the eight of
//    the reset vector reach the DSP;
//  - the file is closed again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coff/coff_format.h"
#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "support/board_calls.h"
#include "support/sim_harness.h"

namespace {

using talvec::theDskBoard;

const char kCinitCopy[] =
    "COFF Loader Error: Files to be loaded by Tessaly must be linked with the run-time "
    "autoinitialization option (-c).";
const char kErrorResetVector[] = "Error writing reset interrupt vector to DSK";
const char* const kOtherLoaderMessages[] = {
    "Error opening file.",       "Not valid COFF file.",     "Error reading file.",
    "Not executable COFF file.", "Memory allocation failed", "Error writing to DSK",
};

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "coff_fuzz: %s\n", what);
  std::abort();
}

// The input file: one per process, in memory and in no folder, so that
// nothing is left behind however the process ends and rewriting it for
// each input costs no file system work (a file on disk cut to nothing and
// written again each time is flushed on every close, which took more than
// half of a run).  The loader opens it by name through /proc/self/fd.
struct InputFile {
  int fd = -1;
  std::string path;
};

const InputFile& Input() {
  static const InputFile* file = [] {
    auto* f = new InputFile;
    f->fd = memfd_create("talvec-coff-fuzz", 0);
    Check(f->fd >= 0, "cannot make the input file");
    f->path = "/proc/self/fd/" + std::to_string(f->fd);
    return f;
  }();
  return *file;
}

talvec::test::SimHarness& Board() {
  static talvec::test::SimHarness* harness = [] {
    auto* h = new talvec::test::SimHarness(0);
    h->Select(talvec::kLptEpp16);
    Check(talvec::test::InitializeDSK(true) && talvec::test::Ok(theDskBoard.HpiOpen()),
          "bring-up failed");
    return h;
  }();
  return *harness;
}

bool IsLoaderBox(const std::string& text) {
  if (text == kCinitCopy || text == kErrorResetVector) return true;
  for (const char* m : kOtherLoaderMessages) {
    if (text == m) return true;
  }
  return false;
}

int OpenDescriptorProbe() {
  // The lowest free descriptor: it does not move if the loader closes
  // everything it opened.
  int fd = dup(0);
  if (fd >= 0) close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvec::test::SimHarness& board = Board();
  const InputFile& file = Input();
  Check(ftruncate(file.fd, 0) == 0, "cannot empty the input file");
  Check(size == 0 || pwrite(file.fd, data, size, 0) == static_cast<ssize_t>(size),
        "cannot write the input file");

  // Both settings of showErrors, chosen by the input so each is explored.
  const bool showErrors = size == 0 || (data[size - 1] & 1) != 0;
  board.memory().Clear();
  talvec::os::fake::ClearBoxes();
  theDskBoard.ClearSymbols();
  const int fdBefore = OpenDescriptorProbe();

  const bool loaded = talvec::test::LoadCOFF(file.path.c_str(), showErrors);

  Check(OpenDescriptorProbe() == fdBefore, "the file was left open");
  Check(theDskBoard.symbolCount >= 0 && theDskBoard.symbolCount <= talvec::kSymbolCapacity,
        "symbol count out of range");
  for (std::int32_t i = 0; i < theDskBoard.symbolCount; ++i) {
    const char* name = theDskBoard.symbols[i].name;
    Check(std::memchr(name, 0, sizeof theDskBoard.symbols[i].name) != nullptr,
          "symbol name not terminated");
    Check(talvec::coff::IsRecordableName(name), "a name the filter should have dropped");
  }
  for (const auto& box : talvec::os::fake::Boxes()) {
    Check(box.caption == "TALVEC_DLL" && box.flags == 0x1010, "a box that is not an error box");
    Check(IsLoaderBox(box.text), "a box the loader does not show");
    if (!showErrors) {
      Check(box.text == kCinitCopy || box.text == kErrorResetVector,
            "a box shown although showErrors is false");
    }
    if (loaded) Check(box.text == kErrorResetVector, "a failure box on a successful load");
  }
  // A section's data lies wholly in the file (sections may share it).
  const std::size_t sections = size >= 4 ? static_cast<std::size_t>(data[2] | (data[3] << 8)) : 0;
  Check(board.memory().wordsHeld() <= sections * (size / 4 + 1) + 8,
        "more words written than the file holds");
  return 0;
}
