/* A Windows host of TALVEC_DLL.dll, run under Wine by .ci/windows.sh.
 *
 *   win_host.exe parallel DLL NODRIVER_DIR THREE_DIR SIM_DIR PROGRAM
 *   win_host.exe serial DLL VARIANT COMPORT SPEED PROGRAM WORDS
 *
 * It loads the library by path and reaches every function through
 * GetProcAddress, as existing hosts do.  DLPORTIO.DLL is looked for in the
 * folder named with SetDllDirectoryA: none in NODRIVER_DIR, one without
 * DlPortReadPortUshort in THREE_DIR, the simulated board in SIM_DIR (which
 * reads TALVEC_SIM_* from the environment when it is loaded).  The library
 * must never take the driver from the current folder or the PATH:
 * .ci/windows.sh runs the parallel checks with SIM_DIR as both, and before
 * SetDllDirectoryA names a folder no driver may be found.
 *
 * Error boxes are real modal message boxes: a CBT hook on this thread notes
 * each box when it is activated, and a timer that the box's own message loop
 * dispatches reads its caption, text, icon and z-order and then presses OK.
 * Every check prints one line, "ok" or "FAIL"; the last line is
 * "N passed, M failed", and the exit code is 0 only when nothing failed. */
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <talvec/talvec.h>

/* ---- checks ---- */

static int passed;
static int failed;

static int Check(int ok, const char* format, ...) {
  va_list args;
  printf("%s ", ok ? "ok  " : "FAIL");
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
  if (ok) {
    ++passed;
  } else {
    ++failed;
  }
  return ok;
}

/* ---- message boxes ---- */

/* The ids of a message box's text and icon controls. */
#define BOX_TEXT_ID 0xFFFF
#define BOX_ICON_ID 1088
#define MAX_BOXES 16

typedef struct {
  char caption[128];
  char text[512];
  int icon;    /* an icon is shown */
  int topmost; /* system-modal boxes stay on top of every window */
} Box;

static Box boxes[MAX_BOXES];
static int boxCount;
static HWND pendingBox;

static void CALLBACK ReadAndCloseBox(HWND window, UINT message, UINT_PTR id, DWORD time) {
  HWND box = pendingBox;
  (void)window;
  (void)message;
  (void)time;
  KillTimer(NULL, id);
  pendingBox = NULL;
  if (box == NULL) return;
  if (boxCount < MAX_BOXES) {
    Box* b = &boxes[boxCount];
    HWND icon = GetDlgItem(box, BOX_ICON_ID);
    GetWindowTextA(box, b->caption, sizeof b->caption);
    GetDlgItemTextA(box, BOX_TEXT_ID, b->text, sizeof b->text);
    b->icon = icon != NULL && IsWindowVisible(icon) && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
    b->topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  }
  ++boxCount;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

static HHOOK cbtHook;

static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    char className[32];
    HWND window = (HWND)wParam;
    if (GetClassNameA(window, className, sizeof className) > 0 &&
        strcmp(className, "#32770") == 0 && pendingBox == NULL) {
      pendingBox = window;
      SetTimer(NULL, 0, 1, ReadAndCloseBox);
    }
  }
  return CallNextHookEx(cbtHook, code, wParam, lParam);
}

static void ClearBoxes(void) { boxCount = 0; }

static void ExpectNoBox(const char* what) {
  Check(boxCount == 0, "%s: no box (%d shown%s%s)", what, boxCount, boxCount > 0 ? ", first: " : "",
        boxCount > 0 ? boxes[0].text : "");
}

/* Exactly one box, with this caption and text; system-modal with the error
 * icon, or application-modal without an icon. */
static void ExpectOneBox(const char* what, const char* caption, const char* text, int error) {
  if (!Check(boxCount == 1, "%s: one box (%d shown)", what, boxCount)) return;
  Check(strcmp(boxes[0].caption, caption) == 0, "%s: caption \"%s\" (got \"%s\")", what, caption,
        boxes[0].caption);
  Check(strcmp(boxes[0].text, text) == 0, "%s: text \"%s\" (got \"%s\")", what, text,
        boxes[0].text);
  Check(boxes[0].icon == error && boxes[0].topmost == error, "%s: %s (icon %d, topmost %d)", what,
        error ? "error icon, system-modal" : "no icon, application-modal", boxes[0].icon,
        boxes[0].topmost);
}

/* A hang guard: a box that nobody closes, or a link wait that never ends,
 * must not hold up the run. */
static DWORD WINAPI Watchdog(LPVOID seconds) {
  Sleep((DWORD)(uintptr_t)seconds * 1000);
  printf("FAIL still running after %u s\n", (unsigned)(uintptr_t)seconds);
  printf("%d passed, %d failed\n", passed, failed + 1);
  fflush(stdout);
  ExitProcess(3);
  return 0;
}

/* ---- the library's functions ---- */

typedef uint32_t(__cdecl* GetVersionFn)(void);
typedef void(__cdecl* SetDspFn)(int32_t);
typedef bool(__cdecl* BoolFn)(void);
typedef void(__cdecl* SetPortFn)(int32_t, int32_t);
typedef int32_t(__cdecl* ResetDskFn)(void);
typedef bool(__cdecl* LoadCoffFn)(const char*);
typedef bool(__cdecl* ResetAndRunCoffFn)(const char*, bool);
typedef bool(__cdecl* GetSymbolValueFn)(const char*, uint32_t*);
typedef bool(__cdecl* WriteFn)(uint32_t, uint32_t, uint32_t*);
typedef bool(__cdecl* WriteFloatFn)(uint32_t, uint32_t, float*);
typedef size_t(__cdecl* DescribeDspFn)(char*, size_t);

static const char* const kPlainNames[16] = {"TALVEC_getVersion",
                                            "TALVEC_setDSP",
                                            "TALVEC_setLptPort",
                                            "TALVEC_setComPort",
                                            "TALVEC_StartUp",
                                            "TALVEC_ResetDsk",
                                            "TALVEC_ResetAndOpenHPI",
                                            "TALVEC_LoadCOFF",
                                            "TALVEC_Run",
                                            "TALVEC_ResetAndRunCOFF",
                                            "TALVEC_getHPI_BaseAddress",
                                            "TALVEC_GetSymbolValue",
                                            "TALVEC_Write",
                                            "TALVEC_WriteFloat",
                                            "TALVEC_Read",
                                            "TALVEC_ReadFloat"};

/* The same sixteen under the names that Microsoft's compiler gives the
 * header's C++ declarations, which C++ hosts built with it link; pointers
 * are marked 64-bit (E) in 64-bit code. */
#if defined(_WIN64)
#define PTR "E"
#else
#define PTR ""
#endif
static const char* const kCppNames[16] = {
    "?TALVEC_getVersion@@YAKXZ",
    "?TALVEC_setDSP@@YAXW4DSP_VERSION@@@Z",
    "?TALVEC_setLptPort@@YAXW4PrinterPortNumbers@@W4PrinterPortModes@@@Z",
    "?TALVEC_setComPort@@YAXW4ComPortNumbers@@W4ComSpeeds@@@Z",
    "?TALVEC_StartUp@@YA_NXZ",
    "?TALVEC_ResetDsk@@YAHXZ",
    "?TALVEC_ResetAndOpenHPI@@YA_NXZ",
    "?TALVEC_LoadCOFF@@YA_NP" PTR "AD@Z",
    "?TALVEC_Run@@YA_NXZ",
    "?TALVEC_ResetAndRunCOFF@@YA_NP" PTR "AD_N@Z",
    "?TALVEC_getHPI_BaseAddress@@YAKXZ",
    "?TALVEC_GetSymbolValue@@YA_NP" PTR "ADP" PTR "AK@Z",
    "?TALVEC_Write@@YA_NKKP" PTR "AK@Z",
    "?TALVEC_WriteFloat@@YA_NKKP" PTR "AM@Z",
    "?TALVEC_Read@@YA_NKKP" PTR "AK@Z",
    "?TALVEC_ReadFloat@@YA_NKKP" PTR "AM@Z"};

static struct {
  GetVersionFn getVersion;
  SetDspFn setDSP;
  SetPortFn setLptPort;
  SetPortFn setComPort;
  BoolFn StartUp;
  ResetDskFn ResetDsk;
  BoolFn ResetAndOpenHPI;
  LoadCoffFn LoadCOFF;
  BoolFn Run;
  ResetAndRunCoffFn ResetAndRunCOFF;
  GetVersionFn getHPI_BaseAddress;
  GetSymbolValueFn GetSymbolValue;
  WriteFn Write;
  WriteFloatFn WriteFloat;
  WriteFn Read;
  WriteFloatFn ReadFloat;
  /* C++ names called as well */
  GetVersionFn cppGetVersion;
  SetDspFn cppSetDSP;
  SetPortFn cppSetComPort;
} api;

/* GetProcAddress through the generic function type, from which every
 * entry point's own type is cast. */
typedef void (*AnyFn)(void);
static AnyFn Entry(HMODULE lib, const char* name) { return (AnyFn)GetProcAddress(lib, name); }

/* Loads the library and looks up all 32 names; 0 when it cannot be used. */
static HMODULE LoadTalvec(const char* path) {
  HMODULE lib;
  int i, plain = 0, cpp = 0;
  ClearBoxes();
  lib = LoadLibraryA(path);
  if (!Check(lib != NULL, "LoadLibraryA(%s) (error %lu)", path,
             lib ? 0ul : (unsigned long)GetLastError())) {
    return NULL;
  }
  ExpectNoBox("loading the library");
  for (i = 0; i < 16; ++i) {
    if (Entry(lib, kPlainNames[i]) != NULL) {
      ++plain;
    } else {
      printf("     missing export %s\n", kPlainNames[i]);
    }
    if (Entry(lib, kCppNames[i]) != NULL) {
      ++cpp;
    } else {
      printf("     missing export %s\n", kCppNames[i]);
    }
  }
  Check(plain == 16, "all sixteen plain names exported (%d found)", plain);
  Check(cpp == 16, "all sixteen decorated C++ names exported (%d found)", cpp);
  /* A stdcall-decorated form would mean the wrong calling convention. */
  Check(Entry(lib, "TALVEC_getVersion@0") == NULL && Entry(lib, "_TALVEC_getVersion") == NULL,
        "no decorated plain names");
  if (plain != 16 || cpp != 16) return NULL;

  api.getVersion = (GetVersionFn)Entry(lib, "TALVEC_getVersion");
  api.setDSP = (SetDspFn)Entry(lib, "TALVEC_setDSP");
  api.setLptPort = (SetPortFn)Entry(lib, "TALVEC_setLptPort");
  api.setComPort = (SetPortFn)Entry(lib, "TALVEC_setComPort");
  api.StartUp = (BoolFn)Entry(lib, "TALVEC_StartUp");
  api.ResetDsk = (ResetDskFn)Entry(lib, "TALVEC_ResetDsk");
  api.ResetAndOpenHPI = (BoolFn)Entry(lib, "TALVEC_ResetAndOpenHPI");
  api.LoadCOFF = (LoadCoffFn)Entry(lib, "TALVEC_LoadCOFF");
  api.Run = (BoolFn)Entry(lib, "TALVEC_Run");
  api.ResetAndRunCOFF = (ResetAndRunCoffFn)Entry(lib, "TALVEC_ResetAndRunCOFF");
  api.getHPI_BaseAddress = (GetVersionFn)Entry(lib, "TALVEC_getHPI_BaseAddress");
  api.GetSymbolValue = (GetSymbolValueFn)Entry(lib, "TALVEC_GetSymbolValue");
  api.Write = (WriteFn)Entry(lib, "TALVEC_Write");
  api.WriteFloat = (WriteFloatFn)Entry(lib, "TALVEC_WriteFloat");
  api.Read = (WriteFn)Entry(lib, "TALVEC_Read");
  api.ReadFloat = (WriteFloatFn)Entry(lib, "TALVEC_ReadFloat");
  api.cppGetVersion = (GetVersionFn)Entry(lib, kCppNames[0]);
  api.cppSetDSP = (SetDspFn)Entry(lib, kCppNames[1]);
  api.cppSetComPort = (SetPortFn)Entry(lib, kCppNames[3]);
  return lib;
}

/* Writes `count` words at `address` and reads them back: words made from
 * `seed`, or, when `controlBytes` is set, words of nothing but 0x00, XON
 * (0x11) and XOFF (0x13) bytes, which a line with software flow control or
 * null stripping on would swallow. */
static void RoundTrip(const char* what, uint32_t address, unsigned count, uint32_t seed,
                      int controlBytes) {
  static const uint8_t kControl[3] = {0x00, 0x11, 0x13};
  uint32_t* out = malloc(4u * count);
  uint32_t* back = malloc(4u * count);
  unsigned i;
  bool wrote, read;
  if (out == NULL || back == NULL) {
    Check(0, "%s: memory for %u words", what, count);
    free(out);
    free(back);
    return;
  }
  for (i = 0; i < count; ++i) {
    out[i] = controlBytes
                 ? (uint32_t)kControl[i % 3] << 24 | (uint32_t)kControl[(i + 1) % 3] << 16 |
                       (uint32_t)kControl[(i / 3) % 3] << 8 | kControl[(i / 9) % 3]
                 : 0x9E3779B9u * (i + 1) ^ seed;
  }
  memset(back, 0, 4u * count);
  ClearBoxes();
  wrote = api.Write(address, count, out);
  read = api.Read(address, count, back);
  Check(wrote && read && memcmp(out, back, 4u * count) == 0,
        "%s: %u %swords written at 0x%08X and read back (write %d, read %d)", what, count,
        controlBytes ? "0x00/0x11/0x13 " : "", (unsigned)address, wrote, read);
  ExpectNoBox(what);
  free(out);
  free(back);
}

/* Floats move as raw 32-bit patterns, a signalling NaN and -0 included. */
static void FloatRoundTrip(const char* what, uint32_t address) {
  static const uint32_t patterns[6] = {0x3F800000u, 0x80000000u, 0x7FA00001u,
                                       0xFF800000u, 0x00000001u, 0xC0490FDBu};
  float out[6], back[6];
  uint32_t words[6];
  bool wrote, read;
  memcpy(out, patterns, sizeof out);
  memset(back, 0, sizeof back);
  wrote = api.WriteFloat(address, 6, out);
  read = api.ReadFloat(address, 6, back);
  memset(words, 0, sizeof words);
  api.Read(address, 6, words);
  Check(wrote && read && memcmp(back, patterns, sizeof back) == 0 &&
            memcmp(words, patterns, sizeof words) == 0,
        "%s: float bit patterns unchanged through WriteFloat, ReadFloat and Read", what);
}

static DescribeDspFn SimulatorDescribe(void) {
  HMODULE driver = GetModuleHandleA("DLPORTIO.DLL");
  return driver ? (DescribeDspFn)Entry(driver, "TalvecSimDescribeDsp") : NULL;
}

/* ---- the parallel-port checks ---- */

static const char kInvalidVariant[] = "Error: InitializeDSK called with invalid DSP descriptor.";

/* Loads and starts the program; `simulated` when the board behind the port
 * driver can tell whether its DSP runs. */
static void RunProgram(const char* what, const char* program, int simulated) {
  uint32_t value = 0, block;
  char state[160] = "";
  DescribeDspFn describe;
  bool ran, found;
  ClearBoxes();
  ran = api.ResetAndRunCOFF(program, true);
  Check(ran, "%s: TALVEC_ResetAndRunCOFF(%s, true)", what, program);
  ExpectNoBox(what);
  block = api.getHPI_BaseAddress();
  Check(block == 0x00020000u, "%s: HPI block at 0x00020000 (got 0x%08X)", what, (unsigned)block);
  found = api.GetSymbolValue("_c_int00", &value);
  Check(found && value == 0x400u, "%s: _c_int00 = 0x400 (found %d, 0x%X)", what, found,
        (unsigned)value);
  Check(!api.GetSymbolValue("_no_such_symbol", &value), "%s: an unknown symbol is not found", what);
  if (simulated) {
    describe = SimulatorDescribe();
    if (describe != NULL) describe(state, sizeof state);
    Check(strncmp(state, "running", 7) == 0, "%s: the simulated DSP runs (%s)", what, state);
  }
  /* The running program counts in the first words of its HPI block; the
     round trip uses words past them that nothing else writes. */
  RoundTrip(what, 0x00020100u, 64, 0x5A5A5A5Au, 0);
}

static int Parallel(int argc, char** argv) {
  const char* dll;
  const char* noDriver;
  const char* three;
  const char* simDir;
  const char* program;
  HMODULE lib;
  HANDLE lpt;
  int mode;
  if (argc != 7) {
    fprintf(stderr, "usage: win_host parallel DLL NODRIVER_DIR THREE_DIR SIM_DIR PROGRAM\n");
    return 2;
  }
  dll = argv[2];
  noDriver = argv[3];
  three = argv[4];
  simDir = argv[5];
  program = argv[6];

  lib = LoadTalvec(dll);
  if (lib == NULL) return 1;

  Check(api.getVersion() == 0x04030000u, "TALVEC_getVersion() = 0x04030000 (got 0x%08X)",
        (unsigned)api.getVersion());
  Check(api.cppGetVersion() == 0x04030000u, "C++ TALVEC_getVersion() = 0x04030000");
  Check(api.getHPI_BaseAddress() == 0, "TALVEC_getHPI_BaseAddress() = 0 after load");

  /* An invalid variant is caught when the link is opened, with a box that
   * TALVEC_ResetDsk cannot suppress. */
  ClearBoxes();
  api.setDSP(6);
  Check(api.ResetDsk() == 0, "variant 6: TALVEC_ResetDsk() = 0");
  ExpectOneBox("variant 6", "TALVEC_DLL", kInvalidVariant, 1);
  ClearBoxes();
  api.cppSetDSP(-1);
  Check(api.ResetDsk() == 0, "variant -1 (C++ TALVEC_setDSP): TALVEC_ResetDsk() = 0");
  ExpectOneBox("variant -1", "TALVEC_DLL", kInvalidVariant, 1);

  /* Wine reports the NT family: the driver library is needed. */
  api.setDSP(DSP_VERSION_0);
  SetDllDirectoryA(noDriver);
  ClearBoxes();
  Check(!api.StartUp(),
        "no DLPORTIO.DLL in the application's, the system's or the host's folders (one in the "
        "current folder and on the PATH): TALVEC_StartUp() = false");
  ExpectNoBox("no DLPORTIO.DLL");
  /* No access path at all: the mode change is ignored, and the link finds
   * no board (the port instructions are not executed on NT). */
  api.setLptPort(LPT_PORT_1, LPT_EPP);
  Check(api.ResetDsk() == 0, "no DLPORTIO.DLL: TALVEC_ResetDsk() = 0, and the process lives");
  ExpectNoBox("no DLPORTIO.DLL, TALVEC_ResetDsk");

  SetDllDirectoryA(three);
  ClearBoxes();
  Check(!api.StartUp(), "DLPORTIO.DLL without DlPortReadPortUshort: TALVEC_StartUp() = false");
  ExpectOneBox("DLPORTIO.DLL without DlPortReadPortUshort", "Tessaly", "GetProcAddress failed", 0);

  SetDllDirectoryA(simDir);
  ClearBoxes();
  Check(api.StartUp(), "simulated DLPORTIO.DLL: TALVEC_StartUp() = true");
  ExpectNoBox("simulated DLPORTIO.DLL");
  if (!Check(SimulatorDescribe() != NULL, "the simulated DLPORTIO.DLL is the one bound")) return 1;

  for (mode = LPT_SPP; mode <= LPT_EPP16; ++mode) {
    char what[64];
    snprintf(what, sizeof what, "variant 0, mode %d", mode);
    ClearBoxes();
    api.setLptPort(LPT_PORT_1, mode);
    Check(api.ResetDsk() == 1, "%s: TALVEC_ResetDsk() = 1", what);
    Check(api.ResetAndOpenHPI(), "%s: TALVEC_ResetAndOpenHPI()", what);
    ExpectNoBox(what);
    RoundTrip(what, 0x80000100u, 300, (uint32_t)mode, 0);
  }
  FloatRoundTrip("variant 0, mode 4", 0x80001000u);
  RunProgram("variant 0, mode 4", program, 1);

  ClearBoxes();
  Check(!api.LoadCOFF("Z:\\no\\such\\program.out"), "a missing COFF file: TALVEC_LoadCOFF false");
  Check(boxCount >= 1 && strcmp(boxes[0].caption, "TALVEC_DLL") == 0,
        "a missing COFF file: a TALVEC_DLL box (%d shown%s%s)", boxCount, boxCount > 0 ? ": " : "",
        boxCount > 0 ? boxes[0].text : "");

  /* The packet link over the parallel port, on a fresh simulated board of
   * each kind: binding again releases the driver library and loads it anew. */
  {
    static const struct {
      int variant;
      int mode;
    } packetBoards[2] = {{2, LPT_BYTE}, {4, LPT_EPP16}};
    int i;
    for (i = 0; i < 2; ++i) {
      char setting[32], what[64];
      snprintf(setting, sizeof setting, "TALVEC_SIM_VARIANT=%d", packetBoards[i].variant);
      _putenv(setting);
      snprintf(what, sizeof what, "variant %d, mode %d", packetBoards[i].variant,
               packetBoards[i].mode);
      ClearBoxes();
      api.setDSP(packetBoards[i].variant);
      Check(api.StartUp(), "%s: TALVEC_StartUp() = true", what);
      api.setLptPort(LPT_PORT_1, packetBoards[i].mode);
      RunProgram(what, program, 1);
      RoundTrip(what, 0x80000004u, 300, (uint32_t)i, 0);
    }
  }

  /* Unloading closes "LPT1:" and releases the driver library. */
  lpt = CreateFileA("LPT1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, NULL);
  Check(lpt == INVALID_HANDLE_VALUE, "LPT1: is held by the library while it is loaded");
  if (lpt != INVALID_HANDLE_VALUE) CloseHandle(lpt);
  ClearBoxes();
  FreeLibrary(lib);
  ExpectNoBox("unloading the library");
  Check(GetModuleHandleA("DLPORTIO.DLL") == NULL, "unloading released DLPORTIO.DLL");
  lpt = CreateFileA("LPT1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, NULL);
  Check(lpt != INVALID_HANDLE_VALUE, "unloading closed LPT1: (error %lu)",
        lpt == INVALID_HANDLE_VALUE ? (unsigned long)GetLastError() : 0ul);
  if (lpt != INVALID_HANDLE_VALUE) CloseHandle(lpt);
  return 0;
}

/* ---- the serial checks ---- */

static int Serial(int argc, char** argv) {
  HMODULE lib;
  int variant, port, speed;
  unsigned words;
  char what[64];
  if (argc != 8) {
    fprintf(stderr, "usage: win_host serial DLL VARIANT COMPORT SPEED PROGRAM WORDS\n");
    return 2;
  }
  variant = atoi(argv[3]);
  port = atoi(argv[4]);
  speed = atoi(argv[5]);
  words = (unsigned)strtoul(argv[7], NULL, 10);
  lib = LoadTalvec(argv[2]);
  if (lib == NULL) return 1;
  snprintf(what, sizeof what, "variant %d on COM%d:, speed %d", variant, port, speed);
  api.cppSetDSP(variant);
  api.StartUp(); /* the serial link uses no port driver */
  api.cppSetComPort(port, speed);
  RunProgram(what, argv[6], 0);
  RoundTrip(what, 0x80000004u, words, (uint32_t)speed, 0);
  RoundTrip(what, 0x80001000u, 64, 0, 1);
  FreeLibrary(lib);
  return 0;
}

int main(int argc, char** argv) {
  int result = 2;
  CreateThread(NULL, 0, Watchdog, (LPVOID)(uintptr_t)120, 0, NULL);
  cbtHook = SetWindowsHookExA(WH_CBT, CbtProc, NULL, GetCurrentThreadId());
  if (cbtHook == NULL) {
    printf("FAIL cannot hook message boxes (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  if (argc >= 2 && strcmp(argv[1], "parallel") == 0) {
    result = Parallel(argc, argv);
  } else if (argc >= 2 && strcmp(argv[1], "serial") == 0) {
    result = Serial(argc, argv);
  } else {
    fprintf(stderr, "usage: win_host parallel|serial ...\n");
    return 2;
  }
  printf("%d passed, %d failed\n", passed, failed);
  fflush(stdout);
  if (result != 0) return result;
  return failed == 0 ? 0 : 1;
}
