// A C++ host of TALVEC_DLL.dll that links it as C++ hosts do: through an
// import library, by the names of the header's C++ declarations.  One source,
// built two ways by tests/windows/CMakeLists.txt:
//   - msvc_host.exe: clang for the Microsoft ABI, linked by lld-link against
//     an import library that names only the decorated names (so it loads
//     only when the DLL exports each one as Microsoft's compiler spells it);
//   - mingw_host.exe: mingw-w64's g++, linked against the DLL's own import
//     library (the header gives such hosts the plain names).
// No C run-time and no Windows headers: the Microsoft-ABI build has neither,
// so the few kernel32 functions the host needs are declared here.
//
//   msvc_host.exe PROGRAM COMPORT
//
// DLPORTIO.DLL, the simulated board, lies beside the executable.  Runs the
// parallel link (variant 0) and the serial link (variant 3 on "COMn:"),
// calling every export and checking what it returns.  Each check prints
// "ok" or "FAIL"; the last line is "N passed, M failed".
#include <talvec/talvec.h>

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) char* __stdcall GetCommandLineA();
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, unsigned long stackSize,
                                                   unsigned long(__stdcall* start)(void*),
                                                   void* parameter, unsigned long flags,
                                                   unsigned long* threadId);
}

extern "C" void* memcpy(void* to, const void* from, decltype(sizeof 0) size);

#if defined(_MSC_VER)
// What the compiler may call or refer to on its own, with no run-time to
// provide it.
extern "C" {
int _fltused = 0;
void* memset(void* to, int value, decltype(sizeof 0) size) {
  auto* p = static_cast<unsigned char*>(to);
  while (size-- != 0) *p++ = static_cast<unsigned char>(value);
  return to;
}
void* memcpy(void* to, const void* from, decltype(sizeof 0) size) {
  auto* p = static_cast<unsigned char*>(to);
  const auto* q = static_cast<const unsigned char*>(from);
  while (size-- != 0) *p++ = *q++;
  return to;
}
}
#endif

namespace {

// ---- output ----

void Print(const char* text) {
  unsigned long length = 0;
  while (text[length] != '\0') ++length;
  unsigned long written = 0;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, length, &written, nullptr);
}

void PrintNumber(unsigned long value, unsigned base) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  char text[20];
  int at = 0;
  if (base == 16) {
    text[at++] = '0';
    text[at++] = 'x';
  }
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  Print(text);
}

int passed = 0;
int failed = 0;

// One line: "ok   WHAT" or "FAIL WHAT (got VALUE)".
bool Check(bool ok, const char* what, unsigned long got) {
  Print(ok ? "ok   " : "FAIL ");
  Print(what);
  if (!ok) {
    Print(" (got ");
    PrintNumber(got, 16);
    Print(")");
  }
  Print("\n");
  ++(ok ? passed : failed);
  return ok;
}

void PrintTally() {
  PrintNumber(static_cast<unsigned long>(passed), 10);
  Print(" passed, ");
  PrintNumber(static_cast<unsigned long>(failed), 10);
  Print(" failed\n");
}

// A box nobody closes, or a wait that never ends, must not hold the run up.
unsigned long __stdcall Watchdog(void*) {
  Sleep(90000);
  Print("FAIL still running after 90 s\n");
  ++failed;
  PrintTally();
  ExitProcess(3);
  return 0;
}

// ---- the command line ----

// Splits the command line in place at blanks outside double quotes.
int SplitCommandLine(char* line, char** args, int room) {
  int count = 0;
  while (*line != '\0' && count < room) {
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '\0') break;
    const bool quoted = *line == '"';
    if (quoted) ++line;
    args[count++] = line;
    while (*line != '\0' && (quoted ? *line != '"' : (*line != ' ' && *line != '\t'))) ++line;
    if (*line != '\0') *line++ = '\0';
  }
  return count;
}

// ---- the checks ----

bool SameWords(const unsigned long* a, const unsigned long* b, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Writes 64 words made from `seed` at `address` and reads them back.
void RoundTrip(const char* what, unsigned long address, unsigned long seed) {
  static unsigned long out[64];
  static unsigned long back[64];
  for (unsigned i = 0; i < 64; ++i) {
    out[i] = (0x9E3779B9ul * (i + 1)) ^ seed;
    back[i] = 0;
  }
  Print(what);
  Print(":\n");
  Check(TALVEC_Write(address, 64, out), "  TALVEC_Write of 64 words", 0);
  Check(TALVEC_Read(address, 64, back) && SameWords(out, back, 64), "  TALVEC_Read gives them back",
        back[0]);
}

// Floats move as their raw patterns: -0, a signalling NaN, a denormal.
void FloatRoundTrip(unsigned long address) {
  static const unsigned long kPatterns[4] = {0x80000000ul, 0x7FA00001ul, 0x00000001ul,
                                             0xC0490FDBul};
  static float out[4];
  static float back[4];
  static unsigned long words[4];
  memcpy(out, kPatterns, sizeof out);
  Check(TALVEC_WriteFloat(address, 4, out), "TALVEC_WriteFloat of four bit patterns", 0);
  Check(TALVEC_ReadFloat(address, 4, back), "TALVEC_ReadFloat of the four", 0);
  memcpy(words, back, sizeof words);
  Check(SameWords(words, kPatterns, 4), "TALVEC_ReadFloat gives the patterns unchanged", words[0]);
  Check(TALVEC_Read(address, 4, words) && SameWords(words, kPatterns, 4),
        "TALVEC_Read gives the float patterns as words", words[0]);
}

void Parallel(char* program) {
  Check(TALVEC_getVersion() == 0x04030000ul, "TALVEC_getVersion() = 0x04030000",
        TALVEC_getVersion());
  Check(TALVEC_getHPI_BaseAddress() == 0, "TALVEC_getHPI_BaseAddress() = 0 before a program",
        TALVEC_getHPI_BaseAddress());
  TALVEC_setDSP(DSP_VERSION_0);
  if (!Check(TALVEC_StartUp(), "TALVEC_StartUp() binds DLPORTIO.DLL beside the program", 0)) {
    return;
  }
  TALVEC_setLptPort(LPT_PORT_1, LPT_EPP16);
  const TALVEC_INT32 reset = TALVEC_ResetDsk();
  Check(reset == 1, "TALVEC_ResetDsk() = 1", static_cast<unsigned long>(reset));
  Check(TALVEC_ResetAndOpenHPI(), "TALVEC_ResetAndOpenHPI()", 0);
  RoundTrip("variant 0, at 0x80000100", 0x80000100ul, 0x11131100ul);
  FloatRoundTrip(0x80001000ul);

  static char entry[] = "_c_int00";
  static char unknown[] = "_no_such_symbol";
  unsigned long value = 0;
  Check(TALVEC_LoadCOFF(program), "TALVEC_LoadCOFF(the demo program)", 0);
  Check(TALVEC_GetSymbolValue(entry, &value) && value == 0x400ul,
        "TALVEC_GetSymbolValue(_c_int00) = 0x400", value);
  value = 0x5A5A5A5Aul;
  Check(!TALVEC_GetSymbolValue(unknown, &value) && value == 0x5A5A5A5Aul,
        "an unknown symbol is not found and its value is left alone", value);
  Check(TALVEC_Run(), "TALVEC_Run()", 0);
  Check(TALVEC_ResetAndRunCOFF(program, true), "TALVEC_ResetAndRunCOFF(the demo program, true)", 0);
  Check(TALVEC_getHPI_BaseAddress() == 0x00020000ul, "TALVEC_getHPI_BaseAddress() = 0x00020000",
        TALVEC_getHPI_BaseAddress());
  // The running program counts in the block's first words: use words past them.
  RoundTrip("variant 0, past the HPI block's counters", 0x00020100ul, 0x13001100ul);
}

void Serial(int port) {
  TALVEC_setDSP(DSP_VERSION_3);
  TALVEC_setComPort(static_cast<ComPortNumbers>(port), COM_SPEED_921600);
  const TALVEC_INT32 reset = TALVEC_ResetDsk();
  Check(reset == 1, "variant 3 on the serial board: TALVEC_ResetDsk() = 1",
        static_cast<unsigned long>(reset));
  RoundTrip("variant 3, at 0x80000004", 0x80000004ul, 0x00111300ul);
}

int Run() {
  char* args[4];
  const int count = SplitCommandLine(GetCommandLineA(), args, 4);
  if (count != 3 || args[2][0] < '1' || args[2][0] > '8' || args[2][1] != '\0') {
    Print("usage: cpp_host PROGRAM COMPORT (1 to 8)\n");
    return 2;
  }
  CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  Parallel(args[1]);
  Serial(args[2][0] - '0');
  PrintTally();
  return failed == 0 ? 0 : 1;
}

}  // namespace

#if defined(_MSC_VER)
// The entry point (lld-link /entry:HostMain): no run-time start-up to call main.
extern "C" void __cdecl HostMain() { ExitProcess(static_cast<unsigned int>(Run())); }
#else
int main() { return Run(); }
#endif
