// talvec: bring a DSP starter-kit board up, load and run a COFF program on
// it, and look at DSP memory; or list a COFF file.
//
//   talvec run [options] FILE     the main job, on the built-in simulated
//                                 board unless --hardware is given
//   talvec coff [--all] FILE      what the loader sees in FILE
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "coff_listing.h"
#include "simulated_board.h"
#include "talvec/talvec.h"

namespace {

using talvec::tool::SimulatedBoard;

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

ComSpeeds SpeedOf(int baud) {
  return baud == 921600 ? COM_SPEED_921600 : baud == 460800 ? COM_SPEED_460800 : COM_SPEED_115200;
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
  const bool serial = o.variant == 3 || o.variant == 5;
  SimulatedBoard simulated;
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Bring a TMS320C6000 DSP starter-kit board up, load and run a COFF program."};
  app.require_subcommand(1);

  RunOptions run;
  CLI::App* runCmd = app.add_subcommand(
      "run", "Load and run a COFF program (on the built-in simulated board by default).");
  runCmd->add_option("file", run.file, "TI COFF executable")->required()->check(CLI::ExistingFile);
  runCmd->add_option("--variant", run.variant, "board variant 0-5")
      ->check(CLI::Range(0, 5))
      ->capture_default_str();
  runCmd->add_option("--mode", run.mode, "parallel-port mode")
      ->check(CLI::IsMember({"spp", "byte", "epp", "epp-nopoll", "epp16"}))
      ->capture_default_str();
  runCmd->add_option("--port", run.lptBase, "parallel-port base address (0x378, 0x278, 0x3BC)");
  runCmd->add_option("--com", run.comPort, "serial port number n of COMn:")
      ->check(CLI::Range(1, 255));
  runCmd->add_option("--baud", run.baud, "serial speed")
      ->check(CLI::IsMember({115200, 460800, 921600}))
      ->capture_default_str();
  runCmd->add_option("--revision", run.revision, "simulated board revision 0-7")
      ->check(CLI::Range(0, 7));
  runCmd->add_flag("--hardware", run.hardware, "use the real port driver and devices");
  runCmd->add_flag("--no-hpi", run.noHpi, "do not look for the program's HPI block");
  runCmd->add_option("--read", run.reads, "after the run, read words: ADDR or ADDR:COUNT")
      ->check([](const std::string& s) {
        std::uint32_t a, c;
        return ParseRead(s, &a, &c) ? std::string() : "expected ADDR or ADDR:COUNT";
      });

  std::string coffFile;
  bool allSymbols = false;
  CLI::App* coffCmd = app.add_subcommand("coff", "List what the loader sees in a COFF file.");
  coffCmd->add_option("file", coffFile, "TI COFF file")->required()->check(CLI::ExistingFile);
  coffCmd->add_flag("--all", allSymbols, "list every symbol, not only those the loader keeps");

  CLI11_PARSE(app, argc, argv);
  if (*runCmd) return Run(run);
  return talvec::tool::ListCoff(coffFile.c_str(), allSymbols, stdout);
}
