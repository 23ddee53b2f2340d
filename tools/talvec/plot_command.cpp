#include "plot_command.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "plot.h"
#include "tools/cli/option_parser.h"
#include "tools/cli/roff.h"

namespace talvec::tool {

namespace {

struct PlotRequest {
  std::optional<MemoryFormat> fileFormat;
  View view = View::Dec;
  double rate = 0;
  bool help = false;
};

enum Id { kRate = 256, kView, kFileFormat, kHelp };

const std::vector<cli::OptionSpec> kSpecs = {
    {"rate", "HZ", "a memory file's sample rate", kRate},
    {"format", "VIEW", "the words as samples: dec (default), i16, ...", kView},
    {"file-format", "FMT", "raw, ihex, srec, csv (default: by name)", kFileFormat},
    {"help", nullptr, "this text", kHelp, 'h'},
};

std::string Handle(PlotRequest& r, int id, const char* v) {
  switch (id) {
    case kRate: {
      std::uint64_t hz = 0;
      if (!cli::ParseUnsigned(v, 10000000, &hz) || hz == 0) {
        return cli::Quoted(v) + " is not 1 to 10000000";
      }
      r.rate = static_cast<double>(hz);
      return {};
    }
    case kView:
      if (!ParseView(v, &r.view)) return cli::Quoted(v) + " is not one of " + ViewNames();
      return {};
    case kFileFormat: {
      MemoryFormat f;
      if (!ParseMemoryFormat(v, &f)) return cli::Quoted(v) + " is not raw, ihex, srec or csv";
      r.fileFormat = f;
      return {};
    }
    default:
      r.help = true;
      return {};
  }
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "talvec: %s\n(talvec plot --help lists the options)\n", why.c_str());
  return 2;
}

const char kPlotAbout[] =
    "plot: draw a signal against time and its magnitude spectrum as an SVG picture;\n"
    "FILE is a WAV file or memory saved by --dump (raw words, .hex, .srec, .csv)\n";

}  // namespace

std::string PlotUsageText() {
  return "usage: talvec plot [options] FILE.wav|FILE.bin OUT.svg\n\n" + std::string(kPlotAbout) +
         cli::OptionParser(kSpecs).Help() + "\n";
}

std::string PlotManSection() {
  return ".SH PLOT OPTIONS\n" + cli::Roff(kPlotAbout) + cli::ManOptions(kSpecs);
}

int PlotCommand(int argc, char** argv) {
  PlotRequest r;
  cli::OptionParser parser(kSpecs);
  std::vector<std::string> operands;
  if (!parser.Parse(
          argc, argv, 2, [&](int id, const char* v) { return Handle(r, id, v); }, &operands)) {
    return Usage(parser.error());
  }
  if (r.help) {
    std::fputs(PlotUsageText().c_str(), stdout);
    return 0;
  }
  if (operands.size() != 2) return Usage("a FILE and an OUT.svg are required");
  Signal signal;
  if (auto e = ReadSignal(operands[0], r.fileFormat, r.view, r.rate, &signal); !e.empty()) {
    std::fprintf(stderr, "talvec: %s\n", e.c_str());
    return 1;
  }
  if (auto e = WritePlot(signal, operands[1]); !e.empty()) {
    std::fprintf(stderr, "talvec: %s\n", e.c_str());
    return 1;
  }
  return 0;
}

}  // namespace talvec::tool
