// talvec: bring a DSP starter-kit board up, load and run a COFF program on
// it, and look at DSP memory; or list a COFF file.
//
//   talvec run [options] FILE     the main job, on the built-in simulated
//                                 board unless --hardware is given
//   talvec coff [--all] FILE      what the loader sees in FILE
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board/com_speed.h"
#include "board/variant.h"
#include "coff_listing.h"
#include "simulator_setup.h"
#include "talvec/talvec.h"

namespace {

using talvec::tool::SimulatorSetup;

struct RunOptions {
  std::string file;
  int variant = 0;
  std::string mode = "spp";
  std::uint32_t lptBase = 0x378;
  int comPort = 1;
  int baud = 921600;
  int revision = -1;
  bool hardware = false;
  bool noHpi = false;
  std::vector<std::string> reads;
};

const std::map<std::string, PrinterPortModes> kModes = {{"spp", LPT_SPP},
                                                        {"byte", LPT_BYTE},
                                                        {"epp", LPT_EPP},
                                                        {"epp-nopoll", LPT_EPP_NOPOLL},
                                                        {"epp16", LPT_EPP16}};

// --baud accepts only the rates of the table, so the look-up finds one.
ComSpeeds SpeedOf(int baud) {
  return static_cast<ComSpeeds>(talvec::ComSpeedOfBaud(static_cast<std::uint32_t>(baud)));
}

// "ADDR" or "ADDR:COUNT", both in C notation (0x... for hexadecimal).
bool ParseRead(const std::string& text, std::uint32_t* address, std::uint32_t* count) {
  std::size_t colon = text.find(':');
  try {
    std::size_t used = 0;
    *address = static_cast<std::uint32_t>(std::stoul(text.substr(0, colon), &used, 0));
    if (used != (colon == std::string::npos ? text.size() : colon)) return false;
    *count = 1;
    if (colon != std::string::npos) {
      *count = static_cast<std::uint32_t>(std::stoul(text.substr(colon + 1), &used, 0));
      if (used != text.size() - colon - 1 || *count == 0 || *count > 0x10000) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int Run(const RunOptions& o) {
  const bool serial = talvec::CarrierOf(o.variant) == talvec::Carrier::Serial;
  SimulatorSetup simulated;
  if (!o.hardware && !simulated.Prepare(o.variant, o.lptBase, o.comPort, o.revision)) {
    std::fprintf(stderr, "talvec: simulated board: %s\n", simulated.error().c_str());
    return 2;
  }
  std::printf(
      "board      %s variant %d on %s\n", o.hardware ? "hardware" : "simulated", o.variant,
      serial
          ? ("COM" + std::to_string(o.comPort) + ": at " + std::to_string(o.baud) + " baud").c_str()
          : ("parallel port 0x" +
             [&] {
               char b[16];
               std::snprintf(b, sizeof b, "%X", o.lptBase);
               return std::string(b);
             }() +
             " mode " + o.mode)
                .c_str());

  TALVEC_setDSP(static_cast<DSP_VERSION>(o.variant));
  // The serial variants never touch a port register, so only the parallel
  // ones need port access bound.
  if (!TALVEC_StartUp() && !serial) {
    std::fprintf(stderr, "talvec: port access could not be bound (port driver library)\n");
    return 1;
  }
  if (serial) {
    TALVEC_setComPort(static_cast<ComPortNumbers>(o.comPort), SpeedOf(o.baud));
  } else {
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(o.lptBase), kModes.at(o.mode));
  }
  if (!TALVEC_ResetAndRunCOFF(o.file.c_str(), !o.noHpi)) {
    std::fprintf(stderr, "talvec: %s was not loaded and run\n", o.file.c_str());
    return 1;
  }
  std::printf("program    %s loaded and running\n", o.file.c_str());
  std::uint32_t entry = 0;
  if (TALVEC_GetSymbolValue("_c_int00", &entry)) std::printf("_c_int00   0x%08X\n", entry);
  if (!o.noHpi) std::printf("HPI block  0x%08X\n", TALVEC_getHPI_BaseAddress());
  if (!o.hardware) std::printf("DSP        %s\n", simulated.DescribeDsp().c_str());

  for (const auto& r : o.reads) {
    std::uint32_t address = 0, count = 0;
    ParseRead(r, &address, &count);
    std::vector<std::uint32_t> words(count);
    if (!TALVEC_Read(address, count, words.data())) {
      std::fprintf(stderr, "talvec: reading 0x%08X failed\n", address);
      return 1;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      if (k % 4 == 0) std::printf("%s0x%08X ", k ? "\n" : "", address + 4 * k);
      std::printf(" %08X", words[k]);
    }
    std::printf("\n");
  }
  return 0;
}

constexpr const char* kUsage =
    "usage: talvec run [options] FILE.out\n"
    "       talvec coff [--all] FILE.out\n"
    "\n"
    "run: bring a board up, load FILE.out, start it and find its HPI block\n"
    "  --variant N        board variant 0-5 (default 0)\n"
    "  --mode M           parallel-port mode: spp, byte, epp, epp-nopoll, epp16 (default spp)\n"
    "  --port BASE        parallel-port base address (default 0x378)\n"
    "  --com N            serial port number n of COMn: (1-255, default 1)\n"
    "  --baud B           serial speed: 115200, 460800, 921600 (default 921600)\n"
    "  --revision R       simulated board revision 0-7\n"
    "  --hardware         use the real port driver and devices\n"
    "  --no-hpi           do not look for the program's HPI block\n"
    "  --read ADDR[:N]    after the run, read N words (default 1) at ADDR\n"
    "coff: list what the loader sees in FILE.out\n"
    "  --all              list every symbol, not only those the loader keeps\n";

int UsageError(const char* fmt, const char* arg) {
  std::fprintf(stderr, "talvec: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\n%s", kUsage);
  return 2;
}

// A whole number in C notation within [lo, hi].
bool ParseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool IsExistingFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("%s", "a command is required (run or coff)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command != "run" && command != "coff") return UsageError("unknown command '%s'", argv[1]);

  enum {
    kVariant = 256,
    kMode,
    kPort,
    kCom,
    kBaud,
    kRevision,
    kHardware,
    kNoHpi,
    kRead,
    kAll,
    kHelp
  };
  static const option kRunOptions[] = {{"variant", required_argument, nullptr, kVariant},
                                       {"mode", required_argument, nullptr, kMode},
                                       {"port", required_argument, nullptr, kPort},
                                       {"com", required_argument, nullptr, kCom},
                                       {"baud", required_argument, nullptr, kBaud},
                                       {"revision", required_argument, nullptr, kRevision},
                                       {"hardware", no_argument, nullptr, kHardware},
                                       {"no-hpi", no_argument, nullptr, kNoHpi},
                                       {"read", required_argument, nullptr, kRead},
                                       {"help", no_argument, nullptr, kHelp},
                                       {nullptr, 0, nullptr, 0}};
  static const option kCoffOptions[] = {{"all", no_argument, nullptr, kAll},
                                        {"help", no_argument, nullptr, kHelp},
                                        {nullptr, 0, nullptr, 0}};
  const bool isRun = command == "run";
  RunOptions run;
  bool allSymbols = false;
  opterr = 0;
  optind = 2;
  int c;
  while ((c = getopt_long(argc, argv, "", isRun ? kRunOptions : kCoffOptions, nullptr)) != -1) {
    long v = 0;
    switch (c) {
      case kVariant:
        if (!ParseInt(optarg, 0, 5, &v)) return UsageError("--variant: '%s' is not 0-5", optarg);
        run.variant = static_cast<int>(v);
        break;
      case kMode:
        if (!kModes.count(optarg)) return UsageError("--mode: unknown mode '%s'", optarg);
        run.mode = optarg;
        break;
      case kPort:
        if (!ParseInt(optarg, 0, 0xFFFF, &v)) return UsageError("--port: bad base '%s'", optarg);
        run.lptBase = static_cast<std::uint32_t>(v);
        break;
      case kCom:
        if (!ParseInt(optarg, 1, 255, &v)) return UsageError("--com: '%s' is not 1-255", optarg);
        run.comPort = static_cast<int>(v);
        break;
      case kBaud:
        if (!ParseInt(optarg, 0, 921600, &v) ||
            talvec::ComSpeedOfBaud(static_cast<std::uint32_t>(v)) < 0)
          return UsageError("--baud: '%s' is not 115200, 460800 or 921600", optarg);
        run.baud = static_cast<int>(v);
        break;
      case kRevision:
        if (!ParseInt(optarg, 0, 7, &v)) return UsageError("--revision: '%s' is not 0-7", optarg);
        run.revision = static_cast<int>(v);
        break;
      case kHardware:
        run.hardware = true;
        break;
      case kNoHpi:
        run.noHpi = true;
        break;
      case kRead: {
        std::uint32_t a, n;
        if (!ParseRead(optarg, &a, &n))
          return UsageError("--read: expected ADDR or ADDR:COUNT, not '%s'", optarg);
        run.reads.push_back(optarg);
        break;
      }
      case kAll:
        allSymbols = true;
        break;
      case kHelp:
        std::fputs(kUsage, stdout);
        return 0;
      default:
        return UsageError("unknown or incomplete option '%s'", argv[optind - 1]);
    }
  }
  if (optind != argc - 1) return UsageError("%s", "exactly one FILE is required");
  const char* file = argv[optind];
  if (!IsExistingFile(file)) return UsageError("no such file: %s", file);
  if (isRun) {
    run.file = file;
    return Run(run);
  }
  return talvec::tool::ListCoff(file, allSymbols, stdout);
}
