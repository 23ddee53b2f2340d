/*
 * Holds the slower half of the memory's accesses: those that may have to create a page, ask the
 * device hook, merge the switches or keep the host's record. The inline paths of the class handle
 * pages that have storage and are no device pages, and come here through SlowLoad and SlowStore
 * for the rest. A store made here that no device takes ends in Put, which keeps the held bits, the
 * journal, the decoded-code flags and the LED notice in step with the bytes.
 */
#include "sim/chip/dsp_memory.h"

namespace talvec::sim {

namespace {

constexpr std::uint32_t WordOf(std::uint32_t address) { return address & ~std::uint32_t{3}; }

bool InRegisterSpace(std::uint32_t address) {
  return address >= DspMemory::kRegisterSpaceBegin && address < DspMemory::kRegisterSpaceEnd;
}

constexpr std::uint32_t kLedBits = 0x0000000F;
constexpr std::uint32_t kSwitchBits = 0x000000F0;

// The cache controller's block and global operations.  A program writes a
// base address and then a word count (or bit 0 of a global command) and
// polls the count until it reads 0.  The model has no cache, so memory is
// always coherent and each operation is done as soon as it is asked for.
bool IsCacheCommand(std::uint32_t address) {
  switch (address) {
    case c6000::kCacheL2wwc:
    case c6000::kCacheL2wiwc:
    case c6000::kCacheL2iwc:
    case c6000::kCacheL1piwc:
    case c6000::kCacheL1dwiwc:
    case c6000::kCacheL1dwwc:
    case c6000::kCacheL1diwc:
    case c6000::kCacheL2wb:
    case c6000::kCacheL2wbinv:
    case c6000::kCacheL2inv:
    case c6000::kCacheL1pinv:
    case c6000::kCacheL1dwb:
    case c6000::kCacheL1dwbinv:
    case c6000::kCacheL1dinv:
      return true;
    default:
      return false;
  }
}

}  // namespace

DspMemory::DspMemory() = default;

// Pages whose words are device registers rather than plain memory.
bool DspMemory::IsDevicePage(std::uint32_t address) const {
  const std::uint32_t page = address >> kPageBits;
  if (InRegisterSpace(address) || page == (userRegister_ >> kPageBits)) return true;
  for (std::uint32_t extra : extraDevicePages_) {
    if (extra == page) return true;
  }
  return false;
}

void DspMemory::AddDeviceRange(std::uint32_t base, std::uint32_t size) {
  if (size == 0) return;
  // Works from the last byte, since base + size may wrap to 0 at the top of the address space; for
  // the same reason the loop leaves on equality, after the page is done. Base 0x0001FFFC with size
  // 8 covers pages 1 and 2.
  const std::uint32_t last = (base + (size - 1)) >> kPageBits;
  for (std::uint32_t page = base >> kPageBits;; ++page) {
    if (!IsDevicePage(page << kPageBits)) {
      extraDevicePages_.push_back(page);
      // The inline loads and stores test only this flag, so a page that already has storage must
      // be told.
      if (pages_[page] != nullptr) pages_[page]->device = true;
    }
    if (page == last) break;
  }
}

void DspMemory::SetUserRegister(std::uint32_t address) {
  userRegister_ = address & ~3u;
  AddDeviceRange(userRegister_, 4);
}

DspMemory::~DspMemory() = default;

DspMemory::Page& DspMemory::PageFor(std::uint32_t address) {
  Page*& slot = pages_[address >> kPageBits];
  if (slot == nullptr) {
    auto page = std::make_unique<Page>();  // value-initialised: all zero
    page->device = IsDevicePage(address);
    page->number = address >> kPageBits;
    // The table only borrows the pointer; owned_ keeps the page, whose address stays the same when
    // the vector grows.
    slot = page.get();
    owned_.push_back(std::move(page));
  }
  return *slot;
}

std::uint32_t DspMemory::RawWord(std::uint32_t address) const {
  const Page* p = pages_[address >> kPageBits];
  return p == nullptr ? 0 : Get32(p, WordOf(address));
}

std::uint32_t DspMemory::Merged(std::uint32_t address, std::uint32_t stored) const {
  if (address != userRegister_) return stored;
  // Switch 0 pressed makes dipPressed_ 1 and the field 0xE, so its bit reads 0 and the other three
  // read 1.
  return (stored & ~kSwitchBits) | ((~dipPressed_ & 0xF) << 4);
}

void DspMemory::Put(std::uint32_t address, std::uint32_t value, std::uint32_t mask) {
  Page& p = PageFor(address);
  const std::uint32_t offset = address & (kPageSize - 4);
  std::uint32_t v;
  std::memcpy(&v, p.bytes + offset, 4);
  const std::uint32_t before = v;
  if (journalArmed_) Journal(address, before);
  v = IsCacheCommand(address) ? 0 : (v & ~mask) | (value & mask);
  std::memcpy(p.bytes + offset, &v, 4);
  const std::uint32_t word = offset >> 2;
  std::uint64_t& bits = p.held[word >> 6];
  if (!(bits >> (word & 63) & 1)) {
    bits |= std::uint64_t{1} << (word & 63);
    ++wordsHeld_;
  }
  if (p.code) p.code[word >> 3] = 0;
  // Runs after the word is stored, so a callback that asks leds() sees the new state; a write of
  // the same LED bits is not counted.
  if (address == userRegister_ && ((before ^ v) & kLedBits)) {
    ++ledChanges_;
    if (onLedsChanged) onLedsChanged(v & kLedBits);
  }
}

void DspMemory::Journal(std::uint32_t address, std::uint32_t before) {
  if (journalOverflowed_) return;
  address &= ~3u;
  // A second store to a word must not replace its first value, or a round that ends where it began
  // could not be recognised.
  for (unsigned i = 0; i < journalWords_; ++i) {
    if (journalAddress_[i] == address) return;
  }
  if (journalWords_ == kJournalWords) {
    journalOverflowed_ = true;
    return;
  }
  journalAddress_[journalWords_] = address;
  journalBefore_[journalWords_] = before;
  ++journalWords_;
}

bool DspMemory::JournalRestored() const {
  if (journalOverflowed_) return false;
  for (unsigned i = 0; i < journalWords_; ++i) {
    if (RawWord(journalAddress_[i]) != journalBefore_[i]) return false;
  }
  return true;
}

std::uint32_t DspMemory::Read(std::uint32_t address) const {
  address = WordOf(address);
  return Merged(address, RawWord(address));
}

void DspMemory::Write(std::uint32_t address, std::uint32_t value) {
  address = WordOf(address);
  ++hostChanges_;
  // The host reaches the user register through the same CPLD as the
  // program: it drives the LEDs, the rest of the word is the board's.
  Put(address, address == flawAddress_ ? value ^ flawMask_ : value,
      address == userRegister_ ? kLedBits : ~0u);
  // The record takes the value as the host sent it, before a flaw's flips and before Put turns a
  // cache command into 0.
  if (InRegisterSpace(address)) {
    // Full: the older half goes, the order of what stays is kept.
    if (registerWrites_.size() == kRegisterWriteRecord) {
      registerWrites_.erase(registerWrites_.begin(),
                            registerWrites_.begin() + kRegisterWriteRecord / 2);
    }
    registerWrites_.push_back({address, value});
  }
}

void DspMemory::SetFlawedWord(std::uint32_t address, std::uint32_t flipMask) {
  flawAddress_ = WordOf(address);
  flawMask_ = flipMask;
}

void DspMemory::Preset(std::uint32_t address, std::uint32_t value) {
  ++hostChanges_;
  // The full mask also sets the user register's bits outside the LEDs, which Write leaves alone.
  Put(WordOf(address), value, ~0u);
}

bool DspMemory::Holds(std::uint32_t address) const {
  const Page* p = pages_[address >> kPageBits];
  if (p == nullptr) return false;
  const std::uint32_t word = (address & (kPageSize - 1)) >> 2;
  return (p->held[word >> 6] >> (word & 63) & 1) != 0;
}

std::size_t DspMemory::bytesAllocated() const { return owned_.size() * sizeof(Page); }

void DspMemory::Clear() {
  // Uses each page's own number to empty just the table entries in use, and must come before the
  // pages are freed, or those entries would dangle.
  for (const auto& page : owned_) pages_[page->number] = nullptr;
  owned_.clear();
  registerWrites_.clear();
  wordsHeld_ = 0;
  ++generation_;
  ++hostChanges_;
}

std::uint32_t DspMemory::SlowLoad(std::uint32_t address) {
  if (hook_ != nullptr && IsDevicePage(address)) {
    std::uint32_t word;
    if (hook_->DeviceRead(address, &word)) return word;
  }
  return Merged(address, RawWord(address));
}

void DspMemory::SlowStore(std::uint32_t address, std::uint32_t value, std::uint32_t mask) {
  if (hook_ != nullptr && IsDevicePage(address)) {
    // The hook takes whole words, so a narrower store is filled up from storage: 0xAB at byte 1 of
    // a word holding 0x11223344 is passed on as 0x1122AB44.
    const std::uint32_t word = (RawWord(address) & ~mask) | (value & mask);
    if (hook_->DeviceWrite(address, word)) return;
  }
  // The program drives only the LEDs of the user register.
  if (address == userRegister_) mask &= kLedBits;
  Put(address, value, mask);
}

std::uint8_t* DspMemory::NewCodeFlags(std::uint32_t address) {
  Page& p = PageFor(address);
  if (!p.code) p.code.reset(new std::uint8_t[kFetchPacketsPerPage]());
  return p.code.get();
}

}  // namespace talvec::sim
