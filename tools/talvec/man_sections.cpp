#include "man_sections.h"

#include "os/linux/device_names.h"
#include "tools/cli/roff.h"
#include "trace_settings.h"

namespace talvec::tool {

using cli::Roff;

namespace {

// A term and what it means, one .TP paragraph each.
struct Entry {
  const char* term;
  const char* text;
};

std::string Paragraphs(const Entry* entries, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += ".TP\n\\fB";
    out += Roff(entries[i].term);
    out += "\\fR\n";
    out += Roff(entries[i].text);
    out += '\n';
  }
  return out;
}

template <std::size_t N>
std::string Paragraphs(const Entry (&entries)[N]) {
  return Paragraphs(entries, N);
}

// What the library reads.
const Entry kLibraryVariables[] = {
    {os::devices::kDeviceDirVariable,
     "A folder whose entries lpt1, lpt2, ... and com1, com2, ... stand for the devices LPTn: and "
     "COMn: the library opens: links to devices, or for a COMn: a regular file holding one line "
     "rfc2217://HOST:PORT, a serial port exported over the network. Unset or empty: LPTn: is "
     "/dev/parport(n-1) and COMn: /dev/ttyS(n-1). The tool makes a folder of its own for each "
     "run that needs one (the simulated boards, --device)."},
    {os::devices::kPortDriverVariable,
     "The port driver library the library binds for the parallel variants. Unset or empty: "
     "libtalvec-portio.so beside libtalvec.so, then on the loader's path. "
     "libtalvec-portio-raw.so reaches any base (PCI and PCIe cards) with root or "
     "CAP_SYS_RAWIO. Without --hardware the tool sets it to the simulated board's stand-in."},
    {"TALVEC_LIBRARY",
     "The shared library the Python package loads (default: libtalvec.so.4 beside the package, "
     "then where the loader looks)."},
};

// What the simulated board reads: the stand-in driver (libtalvec-portio-sim.so)
// and talvec-simboard.  The tool sets most of them from its options; a host
// program of one's own sets them to point the stand-in at a board.
const Entry kSimulatorVariables[] = {
    {"TALVEC_SIM_VARIANT", "The simulated board's variant, 0 to 5 (default 0)."},
    {"TALVEC_SIM_BASE",
     "The simulated parallel port's I/O base (default 0x378); other addresses read 0xFF. The "
     "tool sets it from --port."},
    {"TALVEC_SIM_READY",
     "never: the board never raises its ready line; after:N: ready drops for good after N port "
     "accesses. Default: ready once the link is up."},
    {"TALVEC_SIM_NO_ANSWER", "1, 2 or 3: the board does not answer that initialisation packet."},
    {"TALVEC_SIM_BAD_LINKREG", "1: link register 0x0C reads back wrong (variants 0 and 1)."},
    {"TALVEC_SIM_EPP_RETRY_ONLY",
     "1: the SPP-style interface comes up only after an EPP bring-up (variants 0 and 1)."},
    {"TALVEC_SIM_REVISION", "The board revision, 0 to 7 (the tool's --revision)."},
    {"TALVEC_SIM_DIP", "The DIP switches pressed, a mask 0 to 15 (the tool's --dip)."},
    {"TALVEC_SIM_CYCLES_PER_ACCESS",
     "The DSP cycles run on each host port access (default 225); 0: the DSP runs only when "
     "started and when the host lets it."},
    {"TALVEC_SIM_PROGRAM",
     "The program the host loads: its console I/O symbols are read from it and its console "
     "output served. The tool sets it to FILE."},
    {"TALVEC_SIM_CONSOLE", "A file that also receives the program's console output (appended)."},
    {"TALVEC_SIM_CONSOLE_INPUT",
     "1: the program's reads of its standard input get the host process's standard input, a "
     "line a read; unset: end of file. The tool sets it for a program that does console I/O."},
    {"TALVEC_SIM_EVENTS",
     "A file that receives a line for each change of the LEDs, with the DSP cycle it came at."},
    {"TALVEC_SIM_ACCESS_NS",
     "The host time each port access takes at the least, in nanoseconds (a real ISA port: "
     "about 1000; the tool's --pace); default 0, as fast as the host runs."},
    {"TALVEC_SIM_AUDIO_IN", "A WAV file the codec's line input plays (the tool's --audio-in)."},
    {"TALVEC_SIM_AUDIO_OUT",
     "A WAV file receiving what the program sends to the codec (the tool's --audio-out)."},
    {"TALVEC_SIM_CORRUPT",
     "A word address whose word the board keeps wrong (the tool's --sim-corrupt)."},
    {"TALVEC_SIM_RTDX_OUT",
     "RTDX output channels the board serves, NAME=FILE one a line, found in the symbols of "
     "TALVEC_SIM_PROGRAM (the tool's --rtdx-out)."},
    {"TALVEC_SIM_RTDX_IN", "RTDX input channels, the same way (the tool's --rtdx-in)."},
};

// The tool's own defaults, below its options and above the configuration
// file's board.
const Entry kToolVariables[] = {
    {"TALVEC_VARIANT", "The variant when no --variant is given (0 to 5)."},
    {"TALVEC_DEVICE", "The --device when none is given."},
    {"TALVEC_BAUD", "The --baud when none is given."},
};

// What the tool sets for its own tracing driver (libtalvec-portio-trace.so).
const Entry kTraceVariables[] = {
    {kTraceDriverVariable, "The driver the tracing driver forwards every call to."},
    {kTraceBaseVariable, "The traced port's base."},
    {kTraceVcdVariable, "The value-change dump's file (--trace-port)."},
    {kTracePacketsVariable, "The decoded packets' file (--trace-packets, -vv)."},
    {kTraceHpiVariable, "The HPI link's decoded exchanges' file (-vv on variants 0 and 1)."},
};

}  // namespace

std::string ManScriptSection() {
  const Entry lines[] = {
      {"read ADDR|SYM[:N][/VIEW]", "as --read"},
      {"write ADDR|SYM=W[,W...]", "as --write (floats after a --float before --script)"},
      {"sym NAME", "as --sym"},
      {"wait MS", "as --wait"},
      {"dip MASK", "as --dip"},
      {"dump ADDR|SYM:N FILE", "as --dump; FILE - is standard output"},
      {"load FILE@ADDR|SYM", "as --load"},
  };
  return ".SH SCRIPTS\n" +
         Roff(
             "--script FILE (- for standard input) takes actions from FILE, one a line, carried "
             "out where --script stands among the other actions. A line is an action's name and "
             "its value, separated by a space or '=' and optionally written with the option's "
             "leading --. Blank lines are skipped; '#' starts a comment, on a line of its own "
             "or after an action. A byte-order mark at the start of the file is skipped. The "
             "first line that does not parse is a usage error naming its number.") +
         "\n" + Paragraphs(lines) + ".PP\nFor example:\n.PP\n.nf\n" +
         Roff(
             "# fill the buffer, let the program filter it, save the result\n"
             "write _in=1,2,3,4\n"
             "wait 100\n"
             "read _out:4/dec\n"
             "dump _out:256 out.bin\n") +
         ".fi\n";
}

std::string ManExitStatusSection() {
  const Entry statuses[] = {
      {"0", "Success."},
      {"1",
       "The board or the load failed, the file is not a program the loader takes, an output "
       "could not be written, or the simulated DSP stopped."},
      {"2",
       "A usage error: an unknown option, a value out of range, options that do not go "
       "together, a symbol the program lacks. With --json the object then has \"usageError\": "
       "true."},
  };
  return ".SH EXIT STATUS\n" + Paragraphs(statuses);
}

std::string ManEnvironmentSection() {
  return ".SH ENVIRONMENT\nRead by the tool, as defaults below its options and above the "
         "configuration file's board:\n" +
         Paragraphs(kToolVariables) + ".PP\nRead by the library:\n" +
         Paragraphs(kLibraryVariables) +
         ".PP\nRead by the simulated board (the port-driver stand-in and talvec\\-simboard); the "
         "tool sets most of them from its options:\n" +
         Paragraphs(kSimulatorVariables) +
         ".PP\nSet by the tool for its tracing driver, in its own process:\n" +
         Paragraphs(kTraceVariables);
}

std::string ManFilesSection() {
  const Entry files[] = {
      {"$XDG_CONFIG_HOME/talvec/talvec.conf",
       "The configuration file of named boards and defaults."},
      {"$TALVEC_DEVICE_DIR/lptN, $TALVEC_DEVICE_DIR/comN",
       "The device folder's entries: what LPTn: and COMn: open."},
      {"/dev/parportN, /dev/ttySN, /dev/ttyUSBN", "Parallel ports and serial lines."},
      {"$TMPDIR/talvec-devices-XXXXXX", "The device folder of one run, removed when the run ends."},
      {"PREFIX/lib/libtalvec-portio.so, libtalvec-portio-raw.so",
       "The port drivers: through the kernel's ppdev, or by port instructions."},
      {"PREFIX/lib/libtalvec-portio-sim.so, PREFIX/bin/talvec-simboard",
       "The simulated boards: the parallel board's stand-in driver, the serial board."},
  };
  return ".SH FILES\n" + Paragraphs(files);
}

}  // namespace talvec::tool
