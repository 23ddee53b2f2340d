// The simulated TMS320C6000 core (C62x fixed point and C67x floating point;
// for the C64x boards the common subset, stopping at the C64x-only words).
// When the host starts the DSP (DSPINT through the HPI, or the packet
// link's run command) the core fetches from DSP address 0, where a loader
// has put a reset vector, and executes what it finds there.
//
// Each instruction word is decoded once through the table of
// c6000_decode.h and kept per word beside the memory page; a write to any
// word of a fetch packet marks the packet's decoded copy stale.  Execute
// packets follow the p bits and end at the fetch packet's end; a packet's
// length and kind are found the first time it runs.  Results land after
// their delay slots (loads 4, branches 5, 16-bit multiplies 1,
// single-precision floating point 3, ...).  Registers are zero at reset.
// An instruction the core does not know stops it with its address and
// word, never a crash; so does a fetch from an address with no memory
// behind it (the gaps of the memory map, the peripheral registers).
//
// The core also holds the interrupt controller (IER, IFR, ISTP, IRP, NRP,
// GIE/PGIE in CSR); its interrupt inputs are RaiseInterrupt.  The chip's
// devices (the interrupt selector, the timers, the serial ports: sim/chip)
// attach as SimDevice (sim_device.h): their registers answer the core's
// loads and stores, and their events make the one horizon Run() works to
// (with the next branch landing): the cycles below it pass without any
// other look.  A loop that goes round without a register write or a store
// (a branch to itself, the run-time's abort loop), or IDLE, is idle: Run()
// then skips to the next event or the end of its budget at no host cost.
// So is a polling loop: one that loads only words that stay as they are
// until an event (memory, device words the device calls stable), stores
// nothing and comes round with the same registers; it costs nothing until
// the next event, an interrupt or a host write, and leaves the loop at the
// cycle it would have.  Its round may call a function and return (a poll
// of a status word through the board-support functions): the last few
// landings are kept, and the round is from one landing to the next on the
// same target.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip/dsp_memory.h"
#include "sim/chip/pointer_table.h"
#include "sim/chip/sim_device.h"
#include "sim/core/c6000_branch_ring.h"
#include "sim/core/c6000_machine.h"
#include "sim/core/cpu_profile.h"

namespace talvec::sim {

class C6000Core : private DspMemory::DeviceHook {
 public:
  explicit C6000Core(DspMemory& memory, const CpuProfile& cpu = kC67xCpu);
  ~C6000Core() override;
  C6000Core(const C6000Core&) = delete;
  C6000Core& operator=(const C6000Core&) = delete;

  // Back to Idle: registers 0, nothing in flight, pc 0, the devices that
  // reset with the DSP reset.
  void Reset();
  // Start from reset: pc 0, state Running.
  void Start();
  // Runs up to maxCycles cycles (a NOP n counts n), or to a stop
  // breakpoint, and returns the state afterwards.  Does nothing unless
  // Running.
  CoreState Run(std::uint64_t maxCycles);

  // The CPU the core is (kC67xCpu unless told): its instructions, its
  // conditions, its CSR and where it fetches from.  CSR takes the CPU's id
  // at the next reset.  The C64x boards (variants 4 and 5) run kC64xCpu.
  void SetCpu(const CpuProfile& cpu);
  const CpuProfile& cpu() const { return *m_.cpu; }

  // Whether a polling loop counts as idle (on by default).  Off, such a loop
  // runs instruction by instruction, as a measurement of the core's own
  // speed on a program that polls may want.
  // Turned off while the core waits in such a loop, the loop runs again at once.
  void SetPollingIdle(bool on) {
    pollingIdleOn_ = on;
    if (!on && pollIdle_) Wake();
  }

  // Whether a polling round may span several landings, as a poll through a
  // call and a return does (on by default; only while polling loops count
  // as idle).  Off, only rounds from one landing to the next are found.
  void SetLongPollingRounds(bool on) {
    longRoundsOn_ = on;
    ForgetLandings();
    if (!on && pollIdle_) Wake();
  }

  // Whether straight-line runs of packets execute as blocks decoded with
  // their timing (on by default).  Off, every packet takes the general
  // path, which the blocks must agree with to the cycle.
  void SetBlocks(bool on) {
    blocksWanted_ = on;
    blocksOn_ = on && !branchRing_->exact;
  }

  CoreState state() const { return state_; }
  // Address of the execute packet to run next (or the one that stopped it).
  std::uint32_t pc() const { return m_.pc; }
  // Register file A (file 0) and B (file 1): A0-A15 and B0-B15, and on a
  // C64x A16-A31 and B16-B31 too (index 16-31).
  std::uint32_t reg(int file, int index) const { return m_.r[RegisterIndex(file, index)]; }
  void SetReg(int file, int index, std::uint32_t value) {
    m_.r[RegisterIndex(file, index)] = value;
    ChangedFromOutside();
  }
  static int RegisterIndex(int file, int index) {
    return (file & 1) * 16 + (index & 15) + (index & 16) * 2;
  }
  // The instruction word that stopped the core, valid in UnknownInstruction.
  std::uint32_t stopWord() const { return stopWord_; }
  std::uint64_t cyclesRun() const { return m_.cycle; }
  // Instructions executed (condition true or not), for speed figures.
  std::uint64_t instructionsRun() const { return instructions_; }
  // ... of them, those run inside blocks (see SetBlocks).
  std::uint64_t instructionsInBlocks() const;
  // True while the core sits in an idle loop or IDLE.
  bool idle() const { return idle_ || pollIdle_; }
  // A one-line description of the state, for logs and the command-line tool.
  std::string Describe() const;

  // A peripheral beside the core (see sim_device.h); its range must lie in
  // no other device's.  Attached devices stay until the core is destroyed.
  void AttachDevice(const SimDevice& device);
  std::uint32_t csr() const { return m_.csr; }
  std::uint32_t ier() const { return m_.ier; }
  std::uint32_t ifr() const { return m_.ifr; }

  // ---- breakpoints: any number, one at an address ----
  // Calls `hit` each time the core is about to run the execute packet at
  // `address` (the console's breakpoint label), and runs on.  An empty
  // function removes the breakpoint at `address`.
  void SetBreakpoint(std::uint32_t address, std::function<void()> hit);
  // A breakpoint that ends Run just before the packet at `address` runs:
  // the core is still Running, pc() is `address` and atBreakpoint() is
  // true.  The next Run or Step runs that packet.
  void SetStopBreakpoint(std::uint32_t address);
  void ClearBreakpoint(std::uint32_t address);
  void ClearBreakpoints();
  // The addresses of every breakpoint, in ascending order.
  std::vector<std::uint32_t> Breakpoints() const;
  // Whether the last Run ended at a stop breakpoint.
  bool atBreakpoint() const { return atBreakpoint_; }

  // ---- the debugger's view (c6000_debug.cpp) ----
  // The core keeps the last taken branches on every run.  A block keeps its
  // entry as a branch's source, not its branch packet's address (the stop
  // report finds that packet); for a debugger that wants the packets' own
  // addresses, every packet takes the general path while this is on (to
  // the same cycles).
  void KeepBranches(bool on);
  // The branches kept (never null).
  const BranchRing* branches() const { return branchRing_.get(); }
  // The execute packet to run next; branches in flight still land.  An
  // IDLE the core waits in is left.
  void SetPc(std::uint32_t address);
  // A control register as MVC names it (PCE1: the fetch packet at pc;
  // ISR and ICR, which only write IFR, read 0).
  std::uint32_t control(ControlRegister reg) const;
  // Writes a control register as a debugger does: the whole of IFR, CSR
  // but its CPU id and revision, IER with the reset interrupt on.  False
  // for PCE1, ISR and ICR, which hold nothing of their own.
  bool SetControl(ControlRegister reg, std::uint32_t value);
  // The last word the program wrote to the emulation data register (its
  // reply to the host's word; control(kEmuData) is the host's word).  The
  // host's side of the pipe sets the status's bit 1 with SetControl.
  std::uint32_t emulationReply() const { return m_.emuReply; }
  // Runs exactly one execute packet with all its cycles (a NOP n its n;
  // a branch landing in them is where pc() is then).  An interrupt due is
  // taken first (the packet is the first of its service routine), a stop
  // breakpoint at pc is passed, a breakpoint's function is called.  In
  // IDLE, one cycle passes.
  CoreState Step();
  // Runs until the cycle count reaches `cycle`, a stop breakpoint or a stop.
  CoreState RunUntil(std::uint64_t cycle) {
    return cycle > m_.cycle ? Run(cycle - m_.cycle) : state_;
  }
  // Sets the flag of CPU interrupt `n` (1 NMI, 3 the emulation pipe's
  // message interrupt, 4-15), as its line does.
  void RaiseInterrupt(int n);

  // The mnemonic the decoder table gives an instruction word, or nullptr
  // when the core does not know the word (it would stop on it).
  static const char* InstructionName(std::uint32_t word);
  // What Describe() adds for a C67x floating-point word on a C64x.
  static std::string FloatOnC64x();

 private:
  // Decoded instructions per memory page, allocated when the page is run,
  // and the blocks decoded from them (c6000_code.h).
  struct CodePage;
  struct Block;

  // Runs the execute packet at pc (its first cycle) and the straight-line
  // packets after it; false when the core stopped on one.
  bool ExecutePacket(CodePage* page);
  // A packet with a branch, NOP or IDLE, [op, last).
  void ExecuteControlPacket(const Op* op, const Op* last);
  // Decodes the fetch packet holding word `index` of the page again.
  void DecodeFetchPacket(CodePage* page, std::uint32_t index);
  // Finds the length of the packet at pc and whether its results may land
  // at once; 0 when it holds a word the core does not know (the core stops).
  std::uint32_t PreparePacket(CodePage* page, std::uint32_t first);
  // PreparePacket without stopping the core: 0 for an unknown word.
  std::uint32_t MeasurePacket(CodePage* page, std::uint32_t first);
  bool SkipBlankMemory(std::uint64_t end);
  // ---- blocks (c6000_blocks.cpp) ----
  // Runs the block at pc when there is one and it fits below the horizon;
  // false to leave the packet to the general path.
  bool TryBlock(CodePage* page);
  // Whether the block may run now: it fits below the horizon, holds no
  // breakpoint past its entry and its words are as they were decoded.
  bool BlockFits(Block& block);
  Block* FindBlock(CodePage* page);
  Block* BuildBlock(CodePage* page, std::uint32_t first);
  // False when it left at its first packet, having run nothing.
  bool RunBlock(Block& block);
  [[gnu::noinline, gnu::cold]] bool HandOver(Block& block, std::uint64_t base,
                                             const BlockStep* after);
  // The block's exit number `exit` found its branch taken.
  [[gnu::noinline]] bool TakeExit(Block& block, std::uint64_t base, std::uint32_t exit);
  // A packet as a block is planned: its words, issue cycle and registers.
  struct PlannedPacket {
    const Op* ops = nullptr;
    std::uint32_t count = 0;  // 0: NOPs alone
    std::uint32_t word = 0, cycle = 0, instructions = 0;
    std::uint32_t branchOffset = 0;       // of the last branch up to it
    std::uint64_t reads = 0, writes = 0;  // RegisterMask
    bool direct = true, access = false;
  };
  struct InFlight {
    std::uint64_t registers;  // RegisterMask
    std::uint32_t lands;
  };
  // Finds the block's packets and timing; returns the word after them.
  std::uint32_t PlanBlock(CodePage* page, std::uint32_t first, Block& block,
                          std::vector<PlannedPacket>& plan);
  // Steps landing the queued results due before `cycle`.
  static void AddDrains(Block& block, std::uint32_t cycle, std::vector<std::uint32_t>& landings);
  // The steps of packet `p` of the plan; `landings` are the cycles queued
  // results of earlier packets land at, `inFlight` all their delayed results.
  void AddPacket(Block& block, const std::vector<PlannedPacket>& plan, std::size_t p,
                 std::uint32_t end, std::vector<std::uint32_t>& landings,
                 std::vector<InFlight>& inFlight);
  // Whether the delayed results of `op` in packet `p` may be written at once.
  static bool LandsEarly(const std::vector<PlannedPacket>& plan, std::size_t p, const Op& op,
                         std::uint32_t delays, std::uint32_t end,
                         const std::vector<InFlight>& inFlight);
  // The delay slots of an instruction's delayed results, a bit for each,
  // found by running it on a scratch machine.
  std::uint32_t ResultDelays(const Op& op);
  void DropBlocks();
  // Where no block can start (its first packet ends blocks).
  static Block* NoBlock();
  // A taken branch of the packet just run, landing at `landsAt`.
  void IssueBranch(std::uint64_t landsAt);
  // Whether an interrupt would be taken at the next packet boundary.
  bool InterruptDue() const;
  // Lands every result still due at once (nothing reads them meanwhile).
  void FlushQueue();
  // The end of one cycle: results due land, then at the horizon a branch
  // due lands and events due are carried out.
  void EndCycle() {
    const unsigned slot = static_cast<unsigned>(m_.cycle) & (Machine::kQueueSlots - 1);
    if (m_.pendingMask & (1u << slot)) m_.Drain(slot);
    ++m_.cycle;
    if (m_.cycle >= horizon_) ReachHorizon();
  }
  // The rest of a multi-cycle NOP, up to `end`: nothing issues, so the
  // cycles up to the horizon pass in one step.
  void SpendNopCycles(std::uint64_t end);
  void DrainDue(std::uint64_t cycles);
  void ReachHorizon();
  void ReachHorizonOutOfLine();  // for the blocks' file
  void UpdateHorizon() { horizon_ = std::min({nextLanding_, nextEvent_, sliceEnd_}); }
  void SetSliceEnd(std::uint64_t end) {
    sliceEnd_ = end;
    UpdateHorizon();
  }
  void Land(Machine::PendingBranch& branch);
  template <bool kAgain>
  void LandAt(std::uint32_t target);
  // Whether the round that ends in this landing is the same polling round
  // as the one before (see Land), keeping the registers for the next.
  bool SamePollingRound(bool again);
  void Wake() { idle_ = pollIdle_ = false; }
  // A round over several landings (a poll through a call): the landing on
  // `target` found the core as it was at an earlier landing there.
  [[gnu::noinline]] void LongPollingRound(std::uint32_t target);
  void ForgetLandings();
  bool TakeInterrupt();
  // Carries out the devices' events due now and finds the next.
  void Events();
  void ScheduleDevices();
  SimDevice* DeviceAt(std::uint32_t address);
  CodePage* NewCodePage(std::uint32_t address);
  bool DeviceRead(std::uint32_t address, std::uint32_t* word) override;
  bool DeviceWrite(std::uint32_t address, std::uint32_t word) override;

  DspMemory& memory_;
  Machine m_;
  CoreState state_ = CoreState::Idle;
  std::uint32_t stopWord_ = 0;
  std::uint64_t instructions_ = 0;
  std::uint64_t blockInstructions_ = 0;  // see instructionsInBlocks
  // Cycles still to spend in the NOP n of the last execute packet.
  std::uint64_t nopCyclesLeft_ = 0;
  // The next cycle at which anything but issuing happens: a branch lands,
  // a device's event is due, or Run's budget ends.
  std::uint64_t horizon_ = UINT64_MAX;
  std::uint64_t sliceEnd_ = UINT64_MAX;  // the end of Run's budget, while it runs
  std::uint64_t nextLanding_ = UINT64_MAX;
  bool idle_ = false;
  // Idle in a polling loop: it ends at the next event or host change.
  bool pollIdle_ = false;
  bool pollingIdleOn_ = true;
  std::uint64_t hostChangesAtIdle_ = 0;
  std::uint64_t pollRound_ = 0;  // its cycles from landing to landing
  std::uint64_t cycleAtLanding_ = 0;
  std::uint32_t lastLanding_ = 0xFFFFFFFF;
  std::uint64_t effectsAtLanding_ = 0;
  bool lastLandingAlone_ = false;
  // What a polling loop is checked against: the counts at the last landing
  // and, when the round before it was one, the registers then.
  std::uint64_t stateWritesAtLanding_ = 0, loadsAtLanding_ = 0, unstableAtLanding_ = 0;
  std::uint64_t unstableReads_ = 0;  // device words read that may change by themselves
  std::uint64_t breakpointHits_ = 0, breakpointHitsAtLanding_ = 0;
  bool landingRegistersKept_ = false;
  std::uint32_t landingRegisters_[Machine::kRegisters + 1] = {};  // the registers, CSR
  // The last landings, for rounds over several of them: what a round must
  // leave as it was, counted at each.
  struct LandingMark {
    std::uint32_t target = 0xFFFFFFFF;
    bool settled = false;  // nothing in flight then
    std::uint64_t cycle = 0, stateWrites = 0, unstableReads = 0, breakpointHits = 0;
    std::uint64_t events = 0, hostChanges = 0;
  };
  static constexpr unsigned kLandingMarks = 4;
  LandingMark landings_[kLandingMarks];
  unsigned lastMark_ = 0;
  unsigned marks_ = 0;  // how many of them count
  bool longRoundsOn_ = true;
  // The registers and the control registers a round may change without a
  // control register write, at one landing of a long round, and which.
  static constexpr std::size_t kAnchorWords = Machine::kRegisters + 6;
  std::array<std::uint32_t, kAnchorWords> LandingRegisters() const;
  bool anchorKept_ = false;
  std::uint32_t anchorTarget_ = 0;
  std::uint64_t anchorCycle_ = 0;
  std::uint32_t anchorRegisters_[kAnchorWords] = {};
  std::uint64_t events_ = 0;  // device events carried out
  // A polling round that stores (c6000_store_rounds.cpp): the landing it is
  // measured from, what counts then, and how often a round was not found.
  struct StoreAnchor {
    bool kept = false;
    std::uint32_t target = 0;
    unsigned landings = 0;  // since it was set
    unsigned failures = 0, paused = 0;
    std::uint64_t cycle = 0, controlWrites = 0, unstableReads = 0, breakpointHits = 0;
    std::uint64_t events = 0, hostChanges = 0, deviceWrites = 0, ledChanges = 0;
    std::uint64_t deviceReads = 0;  // when it was set or given up
    std::uint32_t registers[kAnchorWords] = {};
  };
  StoreAnchor storeAnchor_;
  std::uint64_t deviceWrites_ = 0;  // writes a device took
  std::uint64_t deviceReads_ = 0;   // reads of device pages
  [[gnu::noinline]] void StoringRound(std::uint32_t target);
  bool SameAsStoreAnchor() const;
  void SetStoreAnchor(std::uint32_t target);
  void DropStoreAnchor();
  struct Breakpoint {
    std::uint32_t address;
    std::function<void()> hit;  // empty: the run stops there
  };
  std::vector<Breakpoint> breakpoints_;  // by address
  bool anyBreakpoint_ = false;
  bool atBreakpoint_ = false;
  bool passStop_ = false;  // the next Run passes a stop at its first packet
  const Breakpoint* BreakpointAt(std::uint32_t address) const;
  bool BreakWordAt(std::uint32_t address) const;  // c6000_code.h
  // Marks the page's words where breakpoints lie.
  void MarkBreakpoints(CodePage* page, std::uint32_t number) const;
  // Serves a breakpoint at pc; true when it is a stop (not passed) and Run
  // ends.
  bool ServeBreakpoint(bool pass);
  // After a breakpoint was set or cleared: the pages' marks, the blocks.
  void BreakpointsChanged();
  // Registers or pc changed by a caller: a loop waiting is looked at again.
  void ChangedFromOutside();
  std::uint64_t nextEvent_ = UINT64_MAX;  // the devices' next
  std::vector<SimDevice> devices_;
  // The decoded pages, owned through codePages_ (DropCodePages frees them).
  PointerTable<CodePage> code_{DspMemory::kPageCount};
  std::vector<std::uint32_t> codePages_;  // pages in code_
  void DropCodePages();
  void DropCodeOfClearedMemory();
  std::uint64_t memoryGeneration_ = 0;
  bool blocksOn_ = true;
  bool blocksWanted_ = true;  // SetBlocks; off while branches are kept exactly
  // Kept out of the core's own fields, so that they lie as they did.
  std::unique_ptr<BranchRing> branchRing_ = std::make_unique<BranchRing>();
  std::vector<std::unique_ptr<Block>> blocks_;  // all blocks, dropped together
  // Where the block just run keeps the block its exit leads to, while that
  // is not known yet.
  Block** link_ = nullptr;
  std::unique_ptr<DspMemory> probeMemory_;  // the scratch machine of ResultDelays
  std::unique_ptr<Machine> probe_;
};

}  // namespace talvec::sim
