// The simulated DSP's memory: the whole 32-bit byte address space, little
// endian, shared by the core and by every host-side link (HPI, packet
// firmware).  What the host reads through a link is what the program wrote.
//
// Storage is by 64 KiB pages, allocated on first write; unwritten memory
// reads 0.  A page costs its bytes plus one bit a word (which words were
// ever written, for Holds() and wordsHeld()), so a 64 MiB load takes about
// 66 MiB of host memory.
//
// Host accesses (Read, Write, Preset) are whole words: the low two address
// bits are ignored, as the HPI and the packet firmware address words.  The
// core also reads and writes bytes and halves (Load*/Store*).
//
// Host writes into the on-chip peripheral register space (EMIF, cache, PLL
// and the rest of 0x01800000-0x01BFFFFF) are also recorded in order, so a
// test can compare the set-up sequence a host wrote with the one it
// expected.  The program's own register writes are not recorded.  The
// record keeps the latest writes only (at least kRegisterWriteRecord / 2),
// so a host that brings the board up again and again in one process does
// not make it grow without end.
//
// The board's CPLD user register (kUserRegister, or where the board puts
// it) holds the four LEDs in bits
// 0-3 and shows the four DIP switches in bits 4-7 (0 = pressed); its other
// bits keep what was preset there (the board revision lives in the top
// three).  The program and the host's links see the same word, and both
// drive only the LED bits.  Peripheral pages and the CPLD page are device
// pages: the core's accesses to them go through a hook (the core's timers
// and interrupt selector answer there).
//
// The cache controller's operation registers (a block's word count, a
// global command's bit 0) read 0 once written: with no cache modelled,
// every operation is complete at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "sim/chip/pointer_table.h"
#include "src/board/board_map.h"
#include "src/board/c6000_registers.h"

namespace talvec::sim {

struct RegisterWrite {
  std::uint32_t address;
  std::uint32_t value;
  bool operator==(const RegisterWrite&) const = default;
};

class DspMemory {
 public:
  static constexpr std::uint32_t kRegisterSpaceBegin = c6000::kRegisterSpaceBegin;
  static constexpr std::uint32_t kRegisterSpaceEnd = c6000::kRegisterSpaceEnd;  // exclusive
  static constexpr std::uint32_t kUserRegister = kCpldUserRegister;
  static constexpr int kPageBits = 16;
  static constexpr std::uint32_t kPageSize = std::uint32_t{1} << kPageBits;
  static constexpr std::uint32_t kPageCount = std::uint32_t{1} << (32 - kPageBits);
  static constexpr std::uint32_t kFetchPacketsPerPage = kPageSize / 32;

  DspMemory();
  ~DspMemory();
  DspMemory(const DspMemory&) = delete;
  DspMemory& operator=(const DspMemory&) = delete;

  // ---- host word accesses ----
  std::uint32_t Read(std::uint32_t address) const;
  void Write(std::uint32_t address, std::uint32_t value);
  // Sets a word without recording it as a register write (board set-up by a
  // test or a knob, such as the revision words).
  void Preset(std::uint32_t address, std::uint32_t value);
  // A flawed cell, for tests of a host's read-back checks: every host write
  // to the word at `address` stores the value with the bits of `flipMask`
  // inverted.  A mask of 0 removes the flaw.
  void SetFlawedWord(std::uint32_t address, std::uint32_t flipMask);

  // True when the word was ever written (by a host, a preset or the core).
  bool Holds(std::uint32_t address) const;

  static constexpr std::size_t kRegisterWriteRecord = 4096;
  const std::vector<RegisterWrite>& registerWrites() const { return registerWrites_; }
  void ClearRegisterWrites() { registerWrites_.clear(); }
  std::size_t wordsHeld() const { return wordsHeld_; }
  // Host memory taken by the pages, in bytes.
  std::size_t bytesAllocated() const;
  void Clear();

  // ---- the board's switches and LEDs ----
  // Bit n set: DIP switch n is pressed (it then reads 0 in the user register).
  void SetDipSwitches(std::uint32_t pressedMask) {
    dipPressed_ = pressedMask & 0xF;
    ++hostChanges_;
  }
  std::uint32_t leds() const { return RawWord(userRegister_) & 0xF; }
  // Where the board's CPLD puts the user register (kUserRegister unless
  // told; the C6416 board's is at 0x60000000).  Its page becomes a device
  // page.
  void SetUserRegister(std::uint32_t address);
  std::uint32_t userRegister() const { return userRegister_; }
  // Called with the new LED bits whenever a write changes them.
  std::function<void(std::uint32_t leds)> onLedsChanged;

  // ---- core accesses (little endian, naturally aligned) ----
  // A device hook answers the core's accesses to device pages first; it
  // returns false to let the memory handle them as plain storage.
  struct DeviceHook {
    virtual ~DeviceHook() = default;
    virtual bool DeviceRead(std::uint32_t address, std::uint32_t* word) = 0;
    virtual bool DeviceWrite(std::uint32_t address, std::uint32_t word) = 0;
  };
  void SetDeviceHook(DeviceHook* hook) { hook_ = hook; }
  // Makes [base, base + size) device pages too (a peripheral outside the
  // register space); the pages stay device pages across Clear().
  void AddDeviceRange(std::uint32_t base, std::uint32_t size);

  std::uint32_t Load32(std::uint32_t address) {
    const Page* p = pages_[address >> kPageBits];
    if (p != nullptr && !p->device) return Get32(p, address);
    return SlowLoad(address & ~3u);
  }
  std::uint32_t Load16(std::uint32_t address) {
    const Page* p = pages_[address >> kPageBits];
    if (p != nullptr && !p->device) return Load16At(p, address);
    return SlowLoad(address & ~3u) >> (8 * (address & 2)) & 0xFFFF;
  }
  std::uint32_t Load8(std::uint32_t address) {
    const Page* p = pages_[address >> kPageBits];
    if (p != nullptr && !p->device) return Load8At(p, address);
    return SlowLoad(address & ~3u) >> (8 * (address & 3)) & 0xFF;
  }
  void Store32(std::uint32_t address, std::uint32_t value) { Store(address & ~3u, value, ~0u); }
  void Store16(std::uint32_t address, std::uint32_t value) {
    const int shift = 8 * (address & 2);
    Store(address & ~3u, value << shift, 0xFFFFu << shift);
  }
  void Store8(std::uint32_t address, std::uint32_t value) {
    const int shift = 8 * (address & 3);
    Store(address & ~3u, value << shift, 0xFFu << shift);
  }

  // Counts what the host changed (writes, presets, switches, Clear()): a
  // program waiting on memory sees it then.
  std::uint64_t hostChanges() const { return hostChanges_; }
  // Counts the Clear() calls: flags from CodeFlags() are gone after one.
  std::uint64_t generation() const { return generation_; }
  // True when the page holding `address` has storage (was ever written).
  bool PageHeld(std::uint32_t address) const { return pages_[address >> kPageBits] != nullptr; }
  // True when the core's accesses to `address` are plain storage: its page
  // is held and no device page (no hook, no merged switches).
  bool PlainPage(std::uint32_t address) const { return PlainPageAt(address) != nullptr; }
  // The page of `address` when it is plain storage, else nullptr; the
  // accesses through it below are those of plain storage without a second
  // look-up of the page (`address` must lie in it).
  struct Page;
  Page* PlainPageAt(std::uint32_t address) const {
    Page* p = pages_[address >> kPageBits];
    return p != nullptr && !p->device ? p : nullptr;
  }
  static std::uint32_t Load32At(const Page* p, std::uint32_t address) { return Get32(p, address); }
  static std::uint32_t Load16At(const Page* p, std::uint32_t address);
  static std::uint32_t Load8At(const Page* p, std::uint32_t address);
  void Store32At(Page* p, std::uint32_t address, std::uint32_t value) {
    StoreAt(p, address & ~3u, value, ~0u);
  }
  void Store16At(Page* p, std::uint32_t address, std::uint32_t value) {
    const int shift = 8 * (address & 2);
    StoreAt(p, address & ~3u, value << shift, 0xFFFFu << shift);
  }
  void Store8At(Page* p, std::uint32_t address, std::uint32_t value) {
    const int shift = 8 * (address & 3);
    StoreAt(p, address & ~3u, value << shift, 0xFFu << shift);
  }

  // ---- a journal of the stores (a polling round that stores) ----
  // While armed, the first store to each word since keeps what the word
  // held, for up to kJournalWords words (more overflow it), so that a core
  // can tell whether a round of its program left memory as it found it.
  // Counts the LED changes of the user register too: a round that lit and
  // put out an LED is not one that changed nothing.
  static constexpr unsigned kJournalWords = 16;
  void ArmJournal() {
    journalArmed_ = true;
    journalWords_ = 0;
    journalOverflowed_ = false;
  }
  void DisarmJournal() { journalArmed_ = false; }
  bool journalOverflowed() const { return journalOverflowed_; }
  // Whether every word stored since ArmJournal() holds what it held then.
  bool JournalRestored() const;
  std::uint64_t ledChanges() const { return ledChanges_; }

  // ---- predecoded code ----
  // The core keeps decoded instructions for the pages it runs from.  A flag
  // per fetch packet (eight words on 32 bytes) says its decoded copy is
  // current; any write to one of its words clears it.  Returns the flags of
  // the page holding `address` (allocating the page), one byte a fetch
  // packet.
  std::uint8_t* CodeFlags(std::uint32_t address) {
    Page* p = pages_[address >> kPageBits];
    if (p != nullptr && p->code) return p->code.get();
    return NewCodeFlags(address);
  }

 public:
  struct Page {
    alignas(8) std::uint8_t bytes[kPageSize];
    std::uint64_t held[kPageSize / 4 / 64];
    std::unique_ptr<std::uint8_t[]> code;
    std::uint32_t number = 0;  // address >> kPageBits
    bool device = false;
  };

 private:
  static std::uint32_t Get32(const Page* p, std::uint32_t address) {
    std::uint32_t v;
    std::memcpy(&v, p->bytes + (address & (kPageSize - 4)), 4);
    return v;
  }
  Page& PageFor(std::uint32_t address);
  std::uint8_t* NewCodeFlags(std::uint32_t address);
  std::uint32_t RawWord(std::uint32_t address) const;
  bool IsDevicePage(std::uint32_t address) const;
  // A word write with a mask of the bits written, marking it held.
  void Put(std::uint32_t address, std::uint32_t value, std::uint32_t mask);
  void Store(std::uint32_t address, std::uint32_t value, std::uint32_t mask) {
    Page* p = pages_[address >> kPageBits];
    if (p != nullptr && !p->device) {
      StoreAt(p, address, value, mask);
      return;
    }
    SlowStore(address, value, mask);
  }
  // A word of plain storage written, marked held and its fetch packet's
  // decoded copy stale.
  void StoreAt(Page* p, std::uint32_t address, std::uint32_t value, std::uint32_t mask) {
    const std::uint32_t offset = address & (kPageSize - 4);
    std::uint32_t v;
    std::memcpy(&v, p->bytes + offset, 4);
    if (journalArmed_) [[unlikely]]
      Journal(address, v);
    v = (v & ~mask) | (value & mask);
    std::memcpy(p->bytes + offset, &v, 4);
    const std::uint32_t word = offset >> 2;
    std::uint64_t& bits = p->held[word >> 6];
    if (!(bits >> (word & 63) & 1)) {
      bits |= std::uint64_t{1} << (word & 63);
      ++wordsHeld_;
    }
    if (p->code) p->code[word >> 3] = 0;
  }
  // Keeps what the word at `address` held before its first store since
  // the journal was armed.
  void Journal(std::uint32_t address, std::uint32_t before);
  std::uint32_t SlowLoad(std::uint32_t address);
  void SlowStore(std::uint32_t address, std::uint32_t value, std::uint32_t mask);
  // What a read of a word returns: storage, with the switches merged into
  // the user register.
  std::uint32_t Merged(std::uint32_t address, std::uint32_t stored) const;

  PointerTable<Page> pages_{kPageCount};
  std::vector<std::unique_ptr<Page>> owned_;
  std::vector<RegisterWrite> registerWrites_;
  std::size_t wordsHeld_ = 0;
  std::uint32_t dipPressed_ = 0;
  std::uint32_t userRegister_ = kUserRegister;
  std::uint64_t generation_ = 0;
  std::uint64_t hostChanges_ = 0;
  DeviceHook* hook_ = nullptr;
  std::vector<std::uint32_t> extraDevicePages_;  // page numbers
  std::uint32_t flawAddress_ = 0;
  std::uint32_t flawMask_ = 0;
  bool journalArmed_ = false;
  bool journalOverflowed_ = false;
  unsigned journalWords_ = 0;
  std::uint32_t journalAddress_[kJournalWords] = {};
  std::uint32_t journalBefore_[kJournalWords] = {};
  std::uint64_t ledChanges_ = 0;
};

inline std::uint32_t DspMemory::Load16At(const Page* p, std::uint32_t address) {
  std::uint16_t v;
  std::memcpy(&v, p->bytes + (address & (kPageSize - 2)), 2);
  return v;
}
inline std::uint32_t DspMemory::Load8At(const Page* p, std::uint32_t address) {
  return p->bytes[address & (kPageSize - 1)];
}

}  // namespace talvec::sim
