#include "dsp_memory.h"

namespace talvec::sim {

namespace {
constexpr std::uint32_t WordOf(std::uint32_t address) { return address & ~std::uint32_t{3}; }
}  // namespace

std::uint32_t DspMemory::Read(std::uint32_t address) const {
  auto it = words_.find(WordOf(address));
  return it == words_.end() ? 0 : it->second;
}

void DspMemory::Write(std::uint32_t address, std::uint32_t value) {
  address = WordOf(address);
  words_[address] = address == flawAddress_ ? value ^ flawMask_ : value;
  if (address >= kRegisterSpaceBegin && address < kRegisterSpaceEnd) {
    registerWrites_.push_back({address, value});
  }
}

void DspMemory::SetFlawedWord(std::uint32_t address, std::uint32_t flipMask) {
  flawAddress_ = WordOf(address);
  flawMask_ = flipMask;
}

void DspMemory::Preset(std::uint32_t address, std::uint32_t value) {
  words_[WordOf(address)] = value;
}

bool DspMemory::Holds(std::uint32_t address) const { return words_.count(WordOf(address)) != 0; }

void DspMemory::Clear() {
  words_.clear();
  registerWrites_.clear();
}

}  // namespace talvec::sim
