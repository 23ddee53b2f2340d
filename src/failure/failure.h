// Why an operation of the library did not do what it was asked: one code
// from one enumeration, and what the code is about.  Link operations, the
// bring-up and run sequences and the COFF loader return a Failure; a code
// of None is success.  The exports turn a Failure into their bool result
// and into the message boxes their callers see (the table in src/api/),
// and keep the last one for the library's own programs.
//
// A Failure is a plain value with fixed-size text, so forming one never
// allocates: it may be returned from any depth, also where the link runs
// its transfers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace talvec {

// X(name, description): the description completes "failed: ..." in a
// program's message; the detail of the Failure says more.
#define TALVEC_FAILURE_CODES(X)                                                  \
  X(None, "no failure")                                                          \
  /* port access */                                                              \
  X(PortDriverNotLoaded, "the port driver library cannot be loaded")             \
  X(PortDriverIncomplete, "the port driver library lacks an entry point")        \
  /* bring-up and run */                                                         \
  X(UnknownVariant, "the board variant is not one the library drives")           \
  X(InitializeFailed, "the link to the board could not be opened")               \
  X(ResetFailed, "the DSP could not be reset")                                   \
  X(HpiOpenFailed, "the board's host port could not be opened")                  \
  X(RevisionUnreadable, "the board's revision could not be read")                \
  X(RevisionUnsupported, "the board's revision is not supported")                \
  X(EmifSetupFailed, "the board's memory interface could not be set up")         \
  X(RunFailed, "the DSP could not be started")                                   \
  X(HpiSymbolMissing, "the program defines neither _HPI_Block nor HPI_Link")     \
  X(HpiBlockUnreadable, "the HPI block's address could not be read")             \
  /* devices */                                                                  \
  X(DeviceOpenFailed, "the device cannot be opened")                             \
  /* parallel HPI link */                                                        \
  X(InitPacketUnanswered, "the board did not answer an initialisation packet")   \
  X(LinkReadFailed, "the link interface could not be read")                      \
  X(LinkCheckMismatch, "the link interface gave back a wrong check value")       \
  X(MapRetryFailed, "the board did not answer the map packets on the EPP retry") \
  X(SppRetryFailed, "the board did not come up on the standard-mode retry")      \
  X(LinkNotReady, "the link interface did not become ready")                     \
  X(WrongPortMode, "a 16-bit transfer was asked for outside EPP16 mode")         \
  X(NoPort, "no parallel port can be reached")                                   \
  /* serial line */                                                              \
  X(SerialTimeoutsFailed, "the serial port's time-outs could not be set")        \
  X(SerialSettingsFailed, "the serial port's line settings could not be set")    \
  X(SerialWriteFailed, "the serial port did not take the whole request")         \
  X(SerialReadFailed, "the serial port could not be read")                       \
  /* packet link */                                                              \
  X(NoCarrier, "the board variant has no carrier for packets")                   \
  X(PacketTooLong, "a request's payload is longer than a packet holds")          \
  X(RequestNotTaken, "the board did not take a request byte")                    \
  X(LineNotQuiet, "the line did not fall quiet after a lost reply")              \
  X(ReplyTimeout, "no reply came in time")                                       \
  X(ReplyBadChecks, "a reply's check bytes are wrong")                           \
  X(ReplyTooLong, "a reply's payload does not fit the request")                  \
  X(ReplyWrongLength, "a reply's payload is not the length asked for")           \
  X(ReplyIsEcho, "the line gave the request back instead of a reply")            \
  /* memory transfers */                                                         \
  X(NoBuffer, "a transfer of words was given no buffer")                         \
  X(TransferTooLong, "a transfer's byte count does not fit 32 bits")             \
  X(TransferWraps, "a transfer would run past the top of the address space")     \
  /* COFF load */                                                                \
  X(FileOpenFailed, "the file cannot be opened")                                 \
  X(FileNotCoff, "the file is not a TMS320C6000 COFF file")                      \
  X(FileReadFailed, "the file could not be read whole")                          \
  X(FileNotExecutable, "the file is not an executable")                          \
  X(SectionTooLarge, "a section is too large to load")                           \
  X(OutOfMemory, "the host has no memory for a section")                         \
  X(CinitCopyLinked, "the program was not linked with the -c option")            \
  X(SectionWriteFailed, "a section could not be written to the DSP")             \
  X(ResetVectorWriteFailed, "the reset vector could not be written to the DSP")  \
  X(SymbolTableCut, "the symbol table is cut short")                             \
  X(SymbolNameUnreadable, "a symbol's name could not be read")

enum class FailureCode : std::uint8_t {
#define TALVEC_FAILURE_ENUMERATOR(name, description) name,
  TALVEC_FAILURE_CODES(TALVEC_FAILURE_ENUMERATOR)
#undef TALVEC_FAILURE_ENUMERATOR
};

// The code's name as written above ("DeviceOpenFailed"), or "?" for a value
// outside the enumeration.
constexpr const char* FailureName(FailureCode code) {
  switch (code) {
#define TALVEC_FAILURE_NAME(name, description) \
  case FailureCode::name:                      \
    return #name;
    TALVEC_FAILURE_CODES(TALVEC_FAILURE_NAME)
#undef TALVEC_FAILURE_NAME
  }
  return "?";
}

constexpr const char* FailureDescription(FailureCode code) {
  switch (code) {
#define TALVEC_FAILURE_DESCRIPTION(name, description) \
  case FailureCode::name:                             \
    return description;
    TALVEC_FAILURE_CODES(TALVEC_FAILURE_DESCRIPTION)
#undef TALVEC_FAILURE_DESCRIPTION
  }
  return "an unknown failure";
}

inline constexpr std::size_t kFailureSubjectMax = 95;
inline constexpr std::size_t kFailureDetailMax = 191;

struct Failure {
  FailureCode code = FailureCode::None;
  // What failed: the device name ("COM1:"), the file's path, the section's
  // name.  Empty when the code says it all.
  char subject[kFailureSubjectMax + 1] = {};
  // Said instead of the code's description when there is more to say: a
  // whole phrase with the circumstances or the system's reason ("is
  // /dev/ttyS0: No such file or directory", "no reply came within 500 ms").
  char detail[kFailureDetailMax + 1] = {};
  // A number the code is about: the board revision, a byte offset, an
  // address; 0 when none.
  std::uint32_t value = 0;

  constexpr bool Failed() const { return code != FailureCode::None; }
  // As Failed(), so that `if (auto f = Step()) return f;` passes a failure
  // on.  Mind the sense: true means failed, the opposite of the exports'
  // results; tests say Failed() or test::Ok() to be plain.
  constexpr explicit operator bool() const { return Failed(); }
};

// Success.
constexpr Failure Succeeded() { return Failure{}; }

inline Failure Fail(FailureCode code) {
  Failure f;
  f.code = code;
  return f;
}

// A failure about `subject` (may be null) with the detail formatted as
// printf does; text that does not fit is cut.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline Failure
Fail(FailureCode code, const char* subject, const char* detailFormat, ...) {
  Failure f;
  f.code = code;
  if (subject != nullptr) std::snprintf(f.subject, sizeof f.subject, "%s", subject);
  if (detailFormat != nullptr) {
    std::va_list arguments;
    va_start(arguments, detailFormat);
    std::vsnprintf(f.detail, sizeof f.detail, detailFormat, arguments);
    va_end(arguments);
  }
  return f;
}

// One line for a person: the subject, then the detail or else the code's
// description ("COM1: is /dev/ttyS0: No such file or directory",
// "lab1.out: the file is not a TMS320C6000 COFF file").  A subject that
// ends in a colon, as device names do, is followed by a space only.
inline void DescribeFailure(const Failure& f, char* text, std::size_t room) {
  const char* what = f.detail[0] != '\0' ? f.detail : FailureDescription(f.code);
  if (f.subject[0] == '\0') {
    std::snprintf(text, room, "%s", what);
    return;
  }
  std::size_t length = 0;
  while (f.subject[length] != '\0') ++length;
  const char* separator = f.subject[length - 1] == ':' ? " " : ": ";
  std::snprintf(text, room, "%s%s%s", f.subject, separator, what);
}

}  // namespace talvec
