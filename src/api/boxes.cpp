// Which failure shows which box.  A box marked Always is shown by every
// export that meets the failure; the others only by the exports that show
// all their boxes (kExports).  A row with a value applies to failures
// with that value only: one code can stand for steps whose boxes are
// worded apart.
#include "api/boxes.h"

#include <cstdio>

namespace talvec::api {

namespace {

enum class Shown : std::uint8_t { Always, WhenAsked };
// What the box text's one conversion takes from the failure: nothing, its
// subject, its value, or its whole line (subject and detail).
enum class Fill : std::uint8_t { None, Subject, Value, Described };

constexpr std::uint32_t kAnyValue = 0xFFFFFFFF;
constexpr char kLibrary[] = "TALVEC_DLL";
constexpr char kDriverCaption[] = "Tessaly";

struct BoxRow {
  FailureCode code;
  std::uint32_t value;  // kAnyValue: every failure of the code
  Shown shown;
  Fill fill;
  const char* text;
  const char* caption = kLibrary;
  std::uint32_t flags = kMbSystemModalIconError;
};

using enum FailureCode;
constexpr BoxRow kBoxes[] = {
    {PortDriverNotLoaded, kAnyValue, Shown::WhenAsked, Fill::None,
     "LoadLibrary failed - unable to load file DLPORTIO.DLL.  Make sure that you have installed "
     "the parallel port drivers (PORT95NT.EXE) for operation under Windows NT/2000/XP.",
     kDriverCaption},
    {PortDriverIncomplete, kAnyValue, Shown::Always, Fill::None, "GetProcAddress failed",
     kDriverCaption, 0},
    {UnknownVariant, kAnyValue, Shown::Always, Fill::None,
     "Error: InitializeDSK called with invalid DSP descriptor."},
    {InitializeFailed, kAnyValue, Shown::WhenAsked, Fill::None, "InitializeDSK failed."},
    {ResetFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error: Failure resetting DSK."},
    {HpiOpenFailed, kAnyValue, Shown::WhenAsked, Fill::None, "HpiOpen Failed."},
    {RevisionUnreadable, kAnyValue, Shown::WhenAsked, Fill::None, "GetBoardRev failed."},
    {RevisionUnsupported, kAnyValue, Shown::Always, Fill::Value,
     "DSK board revision %d is not supported by this version of Tessaly."},
    {EmifSetupFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error: Failed during EMIF set-up."},
    {HpiSymbolMissing, kAnyValue, Shown::Always, Fill::None, "HPI_Link symbol not found."},
    {HpiBlockUnreadable, kAnyValue, Shown::Always, Fill::None,
     "Error: Failed reading HPI_Block address from DSK HPI."},
    {DeviceOpenFailed, kAnyValue, Shown::WhenAsked, Fill::Subject, "CreateFile on %s failed."},
    {InitPacketUnanswered, 1, Shown::WhenAsked, Fill::None,
     "DSK did not respond to initialization packets."},
    {InitPacketUnanswered, 2, Shown::WhenAsked, Fill::None, "DSK did not respond to packet 2."},
    {InitPacketUnanswered, 3, Shown::WhenAsked, Fill::None, "DSK did not respond to packet 3."},
    {LinkReadFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error reading DSK."},
    {LinkCheckMismatch, kAnyValue, Shown::WhenAsked, Fill::None,
     "Incorrect data returned from DSK."},
    {MapRetryFailed, kAnyValue, Shown::WhenAsked, Fill::None,
     "DSK did not respond to MAP packet on EPP retry."},
    {SppRetryFailed, kAnyValue, Shown::WhenAsked, Fill::None,
     "DSK did not initialize on SPP retry."},
    {WrongPortMode, kAnyValue, Shown::Always, Fill::Subject,
     "Software error: Call to %s(short) while not in EPP16 mode."},
    {SerialTimeoutsFailed, 0, Shown::WhenAsked, Fill::None, "GetCommTimeouts failed."},
    {SerialTimeoutsFailed, 1, Shown::WhenAsked, Fill::None, "SetCommTimeouts failed."},
    {SerialSettingsFailed, 0, Shown::WhenAsked, Fill::None, "GetCommState failed."},
    {SerialSettingsFailed, 1, Shown::WhenAsked, Fill::None, "SetCommState failed."},
    {NoCarrier, 0, Shown::Always, Fill::None, "Unknown DSP type in SendLdxPacket."},
    {NoCarrier, 1, Shown::Always, Fill::None, "Unknown DSP type in WaitForLdxPacket."},
    {PacketTooLong, kAnyValue, Shown::Always, Fill::None, "Error in length of SendLdxPacket()"},
    {FileOpenFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error opening file."},
    {FileNotCoff, kAnyValue, Shown::WhenAsked, Fill::None, "Not valid COFF file."},
    {FileReadFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error reading file."},
    {FileNotExecutable, kAnyValue, Shown::WhenAsked, Fill::None, "Not executable COFF file."},
    {SectionTooLarge, kAnyValue, Shown::WhenAsked, Fill::None, "Memory allocation failed"},
    {OutOfMemory, kAnyValue, Shown::WhenAsked, Fill::None, "Memory allocation failed"},
    {CinitCopyLinked, kAnyValue, Shown::Always, Fill::None,
     "COFF Loader Error: Files to be loaded by Tessaly must be linked with the run-time "
     "autoinitialization option (-c)."},
    {SectionWriteFailed, kAnyValue, Shown::WhenAsked, Fill::None, "Error writing to DSK"},
    {ResetVectorWriteFailed, kAnyValue, Shown::Always, Fill::None,
     "Error writing reset interrupt vector to DSK"},
};

// Where the platform has no Win32 calls (os::BoxesInWindowsWords), the
// rows that name them, or the DLL, say the same in the platform's words.
constexpr char kLinuxLibrary[] = "libtalvec";
struct OwnWords {
  FailureCode code;
  std::uint32_t value;
  Fill fill;
  const char* text;
};
constexpr OwnWords kOwnWords[] = {
    {PortDriverNotLoaded, kAnyValue, Fill::None,
     "Cannot load the port driver library (libtalvec-portio.so beside the library, or the one "
     "TALVEC_PORT_DRIVER names): no parallel port can be reached."},
    {PortDriverIncomplete, kAnyValue, Fill::None,
     "The port driver library lacks one of its four entry points."},
    {DeviceOpenFailed, kAnyValue, Fill::Described, "Cannot open %s."},
    {SerialTimeoutsFailed, 0, Fill::None, "Cannot read the serial port's time-outs."},
    {SerialTimeoutsFailed, 1, Fill::None, "Cannot set the serial port's time-outs."},
    {SerialSettingsFailed, 0, Fill::None, "Cannot read the serial port's line settings."},
    {SerialSettingsFailed, 1, Fill::Described, "Cannot set the serial port's line: %s."},
};

const OwnWords* OwnWordsOf(const Failure& f) {
  for (const OwnWords& row : kOwnWords) {
    if (row.code == f.code && (row.value == kAnyValue || row.value == f.value)) return &row;
  }
  return nullptr;
}

const BoxRow* RowOf(const Failure& f) {
  for (const BoxRow& row : kBoxes) {
    if (row.code == f.code && (row.value == kAnyValue || row.value == f.value)) return &row;
  }
  return nullptr;
}

void Show(const Failure& f, bool showsAll) {
  const BoxRow* row = RowOf(f);
  if (row == nullptr || (row->shown == Shown::WhenAsked && !showsAll)) return;
  const char* format = row->text;
  Fill fill = row->fill;
  const char* caption = row->caption;
  if (!os::BoxesInWindowsWords()) {
    if (const OwnWords* own = OwnWordsOf(f)) {
      format = own->text;
      fill = own->fill;
    }
    if (caption == kLibrary) caption = kLinuxLibrary;
  }
  char text[kFailureSubjectMax + kFailureDetailMax + 160];
  switch (fill) {
    case Fill::None:
      std::snprintf(text, sizeof text, "%s", format);
      break;
    case Fill::Subject:
      std::snprintf(text, sizeof text, format, f.subject);
      break;
    case Fill::Value:
      std::snprintf(text, sizeof text, format, static_cast<int>(f.value));
      break;
    case Fill::Described: {
      char line[kFailureSubjectMax + kFailureDetailMax + 8];
      DescribeFailure(f, line, sizeof line);
      std::snprintf(text, sizeof text, format, line);
      break;
    }
  }
  os::MessageBox(text, caption, row->flags);
}

void ShowAll(const Failure& f) { Show(f, true); }
void ShowAlwaysShown(const Failure& f) { Show(f, false); }

// Which exports show every box; the others show only the boxes marked
// Always.  Of those, the ones asked to show no errors (quiet) also hold
// back the platform's own error lines.
constexpr struct {
  Export exported;
  bool showsAll;
  bool quiet;
} kExports[] = {
    {Export::StartUp, false, true},
    {Export::ResetDsk, false, true},
    {Export::ResetAndOpenHPI, true, false},
    {Export::LoadCOFF, true, false},
    {Export::Run, false, false},
    {Export::ResetAndRunCOFF, true, false},
    {Export::Write, false, false},
    {Export::Read, false, false},
};

}  // namespace

FailureReport BoxesOf(Export exported) {
  for (const auto& row : kExports) {
    if (row.exported == exported) return row.showsAll ? ShowAll : ShowAlwaysShown;
  }
  return ShowAlwaysShown;
}

bool ShowsNoErrors(Export exported) {
  for (const auto& row : kExports) {
    if (row.exported == exported) return row.quiet;
  }
  return false;
}

}  // namespace talvec::api
