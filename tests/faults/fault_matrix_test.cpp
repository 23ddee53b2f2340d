// The fault matrix: bring-up, load-and-run and memory transfers, over each
// carrier (the parallel HPI link in each port mode, the packet link on the
// parallel handshake and on a serial line), against each way a line fails:
// silence, a stall part-way, corrupted bytes, dropped bytes, a late reply,
// a disconnect.  In every cell the call fails within its bound, shows
// exactly the boxes named, leaves the board's memory as written before the
// fault, and the first call after the fault has cleared works.  Where a
// link cannot see a fault, or rides it out, the cell says so.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "support/board_fixture.h"
#include "support/coff_writer.h"
#include "support/fake_serial_device.h"
#include "support/sim_harness.h"
#include "talvec/talvec.h"

namespace talvec {
namespace {

using test::BoxTexts;

enum class Fault { Silence, Stall, Corrupt, Drop, Late, Disconnect };
enum class Op { BringUp, LoadAndRun, Transfer };

const char* Name(Fault f) {
  const char* names[] = {"silence", "stall", "corrupt", "drop", "late", "disconnect"};
  return names[static_cast<int>(f)];
}
const char* Name(Op o) {
  const char* names[] = {"bring-up", "load-and-run", "transfer"};
  return names[static_cast<int>(o)];
}

// What the line does while a fault is on.  One object serves the port
// driver's entry points and the serial device alike.
struct Line {
  bool on = false;
  Fault fault = Fault::Silence;
  std::uint64_t passed = 0;  // accesses or bytes let through since the fault began
  std::uint64_t accesses = 0;

  void Start(Fault f) {
    on = true;
    fault = f;
    passed = 0;
  }
};
Line line;

// ---- the parallel port: the port driver in front of the simulated board

// Reads held at what the port showed when the fault began: the board no
// longer moves a line the host can see.
std::uint8_t frozen8[0x10000];

// A board that has stopped answering: its lines stay where they were, and
// the HPI link's ready line (status bit 7) is down.
bool hpiLink = false;
std::uint8_t Silent(std::uint32_t port) {
  const std::uint8_t held = frozen8[port & 0xFFFF];
  return hpiLink && (port & 0xFFFF) == 0x379 ? static_cast<std::uint8_t>(held & 0x7F) : held;
}

std::uint8_t FaultyRead8(std::uint32_t port, std::uint8_t real) {
  if (!line.on) {
    frozen8[port & 0xFFFF] = real;
    return real;
  }
  switch (line.fault) {
    case Fault::Disconnect:
      return 0xFF;  // an unplugged cable
    case Fault::Stall:
      if (line.passed++ < 40) return frozen8[port & 0xFFFF] = real;
      return Silent(port);
    case Fault::Corrupt:
      return static_cast<std::uint8_t>(real ^ 0x48);  // data bit and handshake bits flip
    case Fault::Drop:
      // Every other change the board makes is lost.
      if (line.passed++ % 2 == 0) return frozen8[port & 0xFFFF];
      return frozen8[port & 0xFFFF] = real;
    case Fault::Late:  // later than any wait's budget: as silence while it lasts
    case Fault::Silence:
      return Silent(port);
  }
  return real;
}

void TALVEC_DRIVER_CALL Write8(std::uint32_t port, std::uint8_t value) {
  ++line.accesses;
  if (line.on && line.fault == Fault::Disconnect) return;
  test::SimHarness::Current()->board().Write8(port, value);
}
void TALVEC_DRIVER_CALL Write16(std::uint32_t port, std::uint16_t value) {
  ++line.accesses;
  if (line.on && line.fault == Fault::Disconnect) return;
  test::SimHarness::Current()->board().Write16(port, value);
}
std::uint8_t TALVEC_DRIVER_CALL Read8(std::uint32_t port) {
  ++line.accesses;
  return FaultyRead8(port, test::SimHarness::Current()->board().Read8(port));
}
std::uint16_t TALVEC_DRIVER_CALL Read16(std::uint32_t port) {
  ++line.accesses;
  const std::uint16_t real = test::SimHarness::Current()->board().Read16(port);
  if (!line.on) return real;
  if (line.fault == Fault::Disconnect) return 0xFFFF;
  if (line.fault == Fault::Corrupt) return static_cast<std::uint16_t>(real ^ 0x0101);
  return FaultyRead8(port, static_cast<std::uint8_t>(real)) | (real & 0xFF00);
}

constexpr PortWriteUcharFn kWrite8 = &Write8;
constexpr PortWriteUshortFn kWrite16 = &Write16;
constexpr PortReadUcharFn kRead8 = &Read8;
constexpr PortReadUshortFn kRead16 = &Read16;

// ---- the serial line: a device in front of the simulated serial board

class FaultySerial : public test::FakeSerialDevice {
 public:
  using FakeSerialDevice::FakeSerialDevice;
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* bytesRead) override {
    if (!line.on) return FakeSerialDevice::Read(buffer, size, bytesRead);
    *bytesRead = 0;
    auto* to = static_cast<std::uint8_t*>(buffer);
    switch (line.fault) {
      case Fault::Disconnect:
        return false;
      case Fault::Silence:
        board().DropPending();
        return true;
      case Fault::Late:
        return FakeSerialDevice::Read(buffer, size, bytesRead);  // the board is slow
      case Fault::Stall: {
        // Part of a reply, then nothing more.
        const std::uint32_t room =
            line.passed < 5 ? static_cast<std::uint32_t>(5 - line.passed) : 0;
        if (!FakeSerialDevice::Read(buffer, std::min(size, room), bytesRead)) return false;
        line.passed += *bytesRead;
        if (room == 0) board().DropPending();
        return true;
      }
      case Fault::Corrupt:
        if (!FakeSerialDevice::Read(buffer, size, bytesRead)) return false;
        for (std::uint32_t i = 0; i < *bytesRead; ++i) {
          if (line.passed++ % 7 == 5) to[i] ^= 0x10;
        }
        return true;
      case Fault::Drop: {
        std::uint8_t got[256];
        std::uint32_t n = 0;
        if (!FakeSerialDevice::Read(got, std::min<std::uint32_t>(size, sizeof got), &n)) {
          return false;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
          if (line.passed++ % 7 != 5) to[(*bytesRead)++] = got[i];
        }
        return true;
      }
    }
    return true;
  }
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* bytesWritten) override {
    if (line.on && line.fault == Fault::Disconnect) {
      *bytesWritten = 0;
      return false;
    }
    return FakeSerialDevice::Write(buffer, size, bytesWritten);
  }
};

// ---- the rig

struct LinkCase {
  const char* name;
  int variant;
  std::int32_t modeOrSpeed;
};

const LinkCase kLinkCases[] = {
    {"HPI link SPP", 0, LPT_SPP},
    {"HPI link byte", 0, LPT_BYTE},
    {"HPI link EPP", 0, LPT_EPP},
    {"HPI link EPP no poll", 0, LPT_EPP_NOPOLL},
    {"HPI link EPP16", 0, LPT_EPP16},
    {"packet link parallel SPP", 2, LPT_SPP},
    {"packet link parallel byte", 4, LPT_BYTE},
    {"packet link serial", 3, 1},
};

bool Serial(const LinkCase& c) { return TraitsOf(c.variant).carrier == Carrier::Serial; }

class Rig {
 public:
  explicit Rig(const LinkCase& c) : sim_(c.variant) {
    line = Line{};
    hpiLink = TraitsOf(c.variant).link == LinkFamily::ParallelHpi;
    os::fake::SetTickStepPerCall(1);
    os::fake::InstallLibrary("DLPORTIO.DLL",
                             test::PortDriverExports(kWrite8, kWrite16, kRead8, kRead16));
    if (Serial(c)) {
      sim::PacketBoardKnobs knobs;
      knobs.variant = c.variant;
      serial_ = std::make_shared<FaultySerial>(sim_.memory(), knobs);
      serial_->board().onRun = [this] {
        sim_.core().Start();
        sim_.core().Run(sim::kStartCycleBudget);
      };
      os::fake::AddDevice("COM3:", serial_);
    }
    TALVEC_setDSP(static_cast<DSP_VERSION>(c.variant));
    EXPECT_TRUE(TALVEC_StartUp());
    if (Serial(c)) {
      TALVEC_setComPort(static_cast<ComPortNumbers>(3), static_cast<ComSpeeds>(c.modeOrSpeed));
    } else {
      TALVEC_setLptPort(static_cast<PrinterPortNumbers>(0x378),
                        static_cast<PrinterPortModes>(c.modeOrSpeed));
    }
  }

  void Start(Fault f) {
    line.Start(f);
    if (serial_ && f == Fault::Late) {
      sim::ReplyFaults late;
      late.delayMs = 1500;
      late.count = 1;
      serial_->firmware().SetFaults(late);
    }
  }
  void Clear() {
    line.on = false;
    if (serial_) serial_->firmware().SetFaults({});
  }
  sim::DspMemory& memory() { return sim_.memory(); }

 private:
  test::SimHarness sim_;
  std::shared_ptr<FaultySerial> serial_;
};

std::vector<std::uint32_t> Words(std::uint32_t seed, std::size_t n) {
  std::vector<std::uint32_t> w(n);
  for (std::size_t k = 0; k < n; ++k) w[k] = seed * 0x01000193u + static_cast<std::uint32_t>(k);
  return w;
}

constexpr std::uint32_t kBefore = 0x00030000;  // written before the fault
constexpr std::uint32_t kDuring = 0x00031000;  // written while it is on
constexpr std::size_t kWords = 100;

// What a cell shows.
enum class Outcome {
  Fails,     // false, with the boxes named
  Absorbed,  // the link rides it out: true, with the board's words
  // The link has no means to see it: the parallel HPI link carries no check
  // of its data, and an unplugged cable reads all ones, ready bit included.
  // The result is not judged; the bound, the memory and the recovery are.
  Unseen,
};

struct Expected {
  Outcome outcome;
  std::vector<std::string> boxes;
};

Expected Expect(const LinkCase& c, Op op, Fault f) {
  const bool hpi = TraitsOf(c.variant).link == LinkFamily::ParallelHpi;
  const bool ready = f == Fault::Silence || f == Fault::Stall || f == Fault::Late;
  // The handshake of the nibble mode waits for each level change, so a
  // change seen one read late costs one more read, nothing else.
  if (!hpi && !Serial(c) && c.modeOrSpeed == LPT_SPP && f == Fault::Drop) {
    return {Outcome::Absorbed, {}};
  }
  switch (op) {
    case Op::BringUp: {
      if (!hpi) return {Outcome::Fails, {"InitializeDSK failed."}};
      // The link's own boxes come first: the initialisation packets go
      // unanswered, a read stops part-way, or the link registers read back
      // wrong (twice in the SPP-style modes, whose start-up retries).
      const bool spp = c.modeOrSpeed == LPT_SPP || c.modeOrSpeed == LPT_BYTE;
      std::vector<std::string> boxes;
      if (f == Fault::Stall) {
        boxes = {"Error reading DSK."};
        if (spp) boxes.push_back("DSK did not respond to MAP packet on EPP retry.");
      } else if (f == Fault::Corrupt || f == Fault::Disconnect) {
        boxes = {"Incorrect data returned from DSK."};
        if (spp) {
          boxes.push_back("Incorrect data returned from DSK.");
          boxes.push_back("DSK did not initialize on SPP retry.");
        }
      } else {
        boxes = {"DSK did not respond to initialization packets."};
      }
      boxes.push_back("InitializeDSK failed.");
      return {Outcome::Fails, boxes};
    }
    case Op::LoadAndRun:
    case Op::Transfer: {
      std::vector<std::string> boxes;
      if (op == Op::LoadAndRun) boxes = {"Error writing to DSK"};
      if (hpi && !ready) return {Outcome::Unseen, {}};
      return {Outcome::Fails, boxes};
    }
  }
  return {Outcome::Fails, {}};
}

TEST(FaultMatrix, EveryCellFailsInTimeAndTheNextCallWorks) {
  const test::TempCoffFile program(test::TypicalProgram().Build());
  const Op ops[] = {Op::BringUp, Op::LoadAndRun, Op::Transfer};
  const Fault faults[] = {Fault::Silence, Fault::Stall, Fault::Corrupt,
                          Fault::Drop,    Fault::Late,  Fault::Disconnect};
  for (const LinkCase& c : kLinkCases) {
    for (Op op : ops) {
      for (Fault f : faults) {
        SCOPED_TRACE(std::string(c.name) + " / " + Name(op) + " / " + Name(f));
        Rig rig(c);
        auto before = Words(1, kWords);
        if (op != Op::BringUp) {
          ASSERT_TRUE(TALVEC_ResetAndOpenHPI()) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
          ASSERT_TRUE(TALVEC_Write(kBefore, kWords, before.data()));
        }
        const Expected expected = Expect(c, op, f);
        os::fake::ClearBoxes();
        rig.Start(f);
        const std::uint32_t tick = os::TickCount();
        const std::uint64_t accesses = line.accesses;
        bool ok = false;
        std::vector<std::uint32_t> back(kWords, 0xEEEEEEEE);
        switch (op) {
          case Op::BringUp:
            ok = TALVEC_ResetAndOpenHPI();
            break;
          case Op::LoadAndRun:
            ok = TALVEC_LoadCOFF(program.c_str()) && TALVEC_Run();
            break;
          case Op::Transfer: {
            auto during = Words(2, kWords);
            const bool wrote = TALVEC_Write(kDuring, kWords, during.data());
            const bool read = TALVEC_Read(kBefore, kWords, back.data());
            // A read that passes despite a fault the link can see has the
            // board's words.
            if (read && expected.outcome != Outcome::Unseen) {
              EXPECT_EQ(back, before);
            }
            ok = wrote && read;
            break;
          }
        }
        if (expected.outcome == Outcome::Fails) {
          EXPECT_FALSE(ok);
        } else if (expected.outcome == Outcome::Absorbed) {
          EXPECT_TRUE(ok);
        }
        if (expected.outcome != Outcome::Unseen) {
          EXPECT_EQ(BoxTexts(), expected.boxes);
        }
        // Bounds: on the serial line, time (a wait's time-out per request,
        // after letting the line fall quiet); on the parallel port, the
        // waits' poll budgets.
        if (Serial(c)) {
          EXPECT_LE(os::TickCount() - tick, 12000u);
        } else {
          EXPECT_LE(line.accesses - accesses, 20000000u);
        }
        rig.Clear();
        // Memory holds what was written before the fault.
        if (op != Op::BringUp) {
          for (std::size_t k = 0; k < kWords; ++k) {
            ASSERT_EQ(rig.memory().Read(kBefore + 4 * static_cast<std::uint32_t>(k)), before[k]);
          }
        }
        // The first call after the fault has cleared works.
        os::fake::ClearBoxes();
        switch (op) {
          case Op::BringUp:
            EXPECT_TRUE(TALVEC_ResetAndOpenHPI());
            break;
          case Op::LoadAndRun:
            EXPECT_TRUE(TALVEC_LoadCOFF(program.c_str()) && TALVEC_Run());
            break;
          case Op::Transfer:
            EXPECT_TRUE(TALVEC_Read(kBefore, kWords, back.data()));
            EXPECT_EQ(back, before);
            break;
        }
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace talvec
