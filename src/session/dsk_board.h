// DskBoard: the library's session with the board it drives.  A single
// object of static storage (theDskBoard) serves the process and every
// export works on it; it has no base class and no virtual functions.
//
// The session holds what outlives a link: the variant, port access, the
// loaded program's symbols, entry point and HPI block.  Each link keeps its
// own state in a struct of its folder (hpi_parallel::ParallelLink,
// packet_link::PacketLink) and exports its row of operations over a context
// of its own (its state, the port, the variant, the report); the session
// picks the row from the variant at every call (session/dispatch.cpp) and
// decides what follows a link's failure.  The folders, from the bottom:
//   os/, failure/  the platform layer; Failure and where it is reported
//   board/         what the library knows of the boards, header-only
//   port/          port access: driver binding, primitives, the port mode
//   link/          what every link is handed and provides
//   hpi_parallel/  the parallel HPI link (variants 0 and 1)
//   packet_link/   the packet link (variants 2 to 5)
//   coff/          the COFF reader and loader, a library of its own
//   session/       this session: dispatch, bring-up and run, symbols, load
//   api/           the exports
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/symbol_limits.h"
#include "board/variant.h"
#include "failure/failure_report.h"
#include "hpi_parallel/parallel_link.h"
#include "os/os.h"
#include "packet_link/packet_link.h"
#include "port/port_access.h"

namespace talvec {

// Message box flags as the Win32 MB_* values.
inline constexpr std::uint32_t kMbSystemModalIconError = 0x1010;

// The most words one transfer moves: their byte count fills 32 bits.
inline constexpr std::uint32_t kMaxTransferWords = 0x3FFFFFFF;

struct SymbolEntry {
  char name[kSymbolNameMax + 1];
  std::uint32_t value;
};

class DskBoard {
 public:
  constexpr DskBoard() = default;
  ~DskBoard();
  DskBoard(const DskBoard&) = delete;
  DskBoard& operator=(const DskBoard&) = delete;

  // ---- failures ----
  // Hands a failure to the export's report (its message box, if any) and
  // returns it.  Called where a failure is first known, so that boxes come
  // in the order the steps ran.
  Failure Reported(const Failure& failure) const { return ReportThrough(report, failure); }

  // Records the port mode and programs the port for it as the variant's
  // carrier wants it.
  void SetLptMode(std::int32_t mode) {
    talvec::SetLptMode(port, TraitsOf(dspVersion).carrier, mode);
  }

  // ---- each link's context for this call ----
  hpi_parallel::Link Parallel() { return {{port, dspVersion, report}, parallel}; }
  packet_link::Link Packet() { return {{port, dspVersion, report}, packet}; }

  // ---- dispatched by dspVersion ----
  Failure InitializeDSK();
  Failure SetupEMIF(std::uint16_t revision);
  Failure HpiOpen();
  Failure Run();
  Failure PostInitialize();
  Failure ResetDSP(bool reset);
  Failure WriteMemory(std::uint32_t address, std::uint32_t byteCount, const std::uint32_t* source);
  Failure ReadMemory(std::uint32_t address, std::uint32_t byteCount, std::uint32_t* destination);
  Failure GetBoardRev(std::uint32_t* revision);
  Failure WriteWords(std::uint32_t address, std::uint32_t wordCount, const std::uint32_t* source);
  Failure ReadWords(std::uint32_t address, std::uint32_t wordCount, std::uint32_t* destination);

  // ---- bring-up and run sequences ----
  // Opens the link, as InitializeDSK, and on a serial line makes sure that
  // a board answers on it.
  Failure ResetDsk();
  Failure BringUpDsk();
  Failure ResetAndOpenHPI();
  Failure FindHpiBlock();
  Failure ResetAndRunCOFF(const char* fileName, bool findHpiBlock);

  // ---- the links' devices ----
  // Both links hold at most one device between them, as the board has one
  // link at a time: before a link opens its device, the session closes
  // whichever is open.
  void CloseLinkDevices();

  // ---- symbol table ----
  void ClearSymbols();
  bool AddSymbol(const char* name, std::uint32_t value);
  // As AddSymbol, for a name whose length (up to its NUL) is known.
  bool AddSymbol(const char* name, std::size_t length, std::uint32_t value);
  std::int32_t FindSymbolIndex(const char* name);
  bool GetSymbolEntry(std::int32_t index, char* nameBuffer, std::size_t bufferSize,
                      std::uint32_t* value);
  bool GetSymbolValue(const char* name, std::uint32_t* value);

  // ---- COFF loader ----
  Failure LoadCOFF(const char* fileName);

  // ---- fields ----
  std::int32_t dspVersion = 0;
  std::uint32_t hpiBaseAddress = 0;
  std::uint32_t entryPoint = 0;
  std::int32_t symbolCount = 0;
  SymbolEntry symbols[kSymbolSlots] = {};
  PortAccess port;
  hpi_parallel::ParallelLink parallel;
  packet_link::PacketLink packet;
  // Set by each export for the length of its call; null: no boxes.
  FailureReport report = nullptr;
};

// The one board object of the process.
extern DskBoard theDskBoard;

}  // namespace talvec
