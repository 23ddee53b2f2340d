#include "coff_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "coff/reset_vector.h"
#include "reset_slot.h"

#include "coff/coff_faults.h"

namespace talvec::tool {

namespace {

std::string Hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// Where a string-table name the reader took lies, when the file does not
// hold it whole.
std::string CutName(const coff::CoffListing& l, coff::NameEnd end, std::uint32_t offset,
                    const std::string& name) {
  switch (end) {
    case coff::NameEnd::Whole:
      break;
    case coff::NameEnd::PastEnd:
      return "lies past the end of the file (string table offset " + Hex(offset) + ", byte " +
             Hex(coff::StringTableStart(l.header) + offset) + ")";
    case coff::NameEnd::CutByEnd:
      return "\"" + name + "\" is cut by the end of the file (byte " + Hex(l.fileSize) + ")";
  }
  return {};
}

// The faults in what the reader found: where it stopped, sections whose
// data the file does not hold, names the file cuts short.
void FindFaults(CoffInspection* r) {
  const auto& l = r->listing;
  auto add = [r](bool stops, std::string text) { r->faults.push_back({stops, std::move(text)}); };
  // The headers: nothing after them was read.
  if (l.stop && l.stop.code != FailureCode::SymbolTableCut) {
    add(true, l.stop.detail);
    return;
  }
  for (std::size_t i = 0; i < l.sections.size(); ++i) {
    const auto& s = l.sections[i];
    if (s.header.HasRawData() && !s.dataInFile) {
      add(true, coff::SectionDataPastEnd(s.name.c_str(), s.header, l.fileSize).detail);
    }
    if (std::string cut = CutName(l, s.nameEnd, s.header.StringTableOffset(), s.name);
        !cut.empty()) {
      add(false,
          "string table cut short: the name of section " + std::to_string(i + 1) + " " + cut);
    }
  }
  // The loader needs no auxiliary entry, so a cut in the table's last
  // entry, when that is auxiliary, does not stop it.
  if (l.stop) add(!l.loaderGoesOn, l.stop.detail);
  std::size_t cutNames = 0;
  std::string first;
  for (const auto& s : l.symbols) {
    std::string cut = CutName(l, s.nameEnd, s.record.StringTableOffset(), s.name);
    if (cut.empty()) continue;
    if (cutNames++ == 0) first = "symbol entry " + std::to_string(s.index) + ": its name " + cut;
  }
  if (cutNames > 0) {
    add(false, "string table cut short: " + std::to_string(cutNames) +
                   " symbol names are not wholly in the file; the first is " + first);
  }
}

}  // namespace

std::vector<const coff::ListedSection*> CoffInspection::Loaded() const {
  std::vector<const coff::ListedSection*> out;
  for (const auto& s : listing.sections) {
    if (s.header.HasRawData() && !s.header.IsNotLoaded() && s.dataInFile) out.push_back(&s);
  }
  return out;
}

std::size_t CoffInspection::RecordedSymbols() const {
  std::size_t n = 0;
  for (const auto& s : listing.symbols) n += s.recorded ? 1 : 0;
  return n;
}

bool CoffInspection::FindRecorded(const std::string& name, std::uint32_t* value) const {
  for (const auto& s : listing.symbols) {
    if (s.recorded && s.name == name) {
      *value = s.record.value;
      return true;
    }
  }
  return false;
}

bool CoffInspection::Defines(const char* name) const {
  std::uint32_t ignored = 0;
  return FindRecorded(name, &ignored);
}

std::vector<std::string> SymbolTableLimits(const CoffInspection& file, std::size_t capacity,
                                           std::size_t nameMax) {
  std::vector<std::string> lines;
  std::size_t recorded = 0, collisions = 0;
  std::set<std::string> cutNames;
  std::string first;
  for (const auto& s : file.listing.symbols) {
    if (!s.recorded) continue;
    if (++recorded > capacity || s.name.size() < nameMax) continue;
    const std::string cut = s.name.substr(0, nameMax);
    if (!cutNames.insert(cut).second && collisions++ == 0) first = cut;
  }
  if (recorded > capacity) {
    lines.push_back("the program has " + std::to_string(recorded) +
                    " symbols to record; the library's table keeps the first " +
                    std::to_string(capacity) + ", so " + std::to_string(recorded - capacity) +
                    " cannot be found by name");
  }
  if (collisions > 0) {
    lines.push_back(std::to_string(collisions) +
                    " symbol names are the same as an earlier one's in "
                    "their first " +
                    std::to_string(nameMax) +
                    " characters, where the library cuts them; a look-up finds the earlier (the "
                    "first is " +
                    first + ")");
  }
  return lines;
}

std::string NotARegularFile(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return std::strerror(errno);
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "a directory, not a COFF file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
  return "not a regular file";
}

CoffInspection InspectCoff(const char* path) {
  CoffInspection r;
  coff::CoffStream stream;
  if (!stream.Open(path)) {
    r.openError = std::strerror(errno);
    return r;
  }
  r.opened = true;
  r.fileSize = stream.Size();
  coff::ReadCoffListing(stream, &r.listing);
  FindFaults(&r);
  return r;
}

std::uint32_t FileBytesMask(const coff::SectionHeader& header, std::size_t k) {
  const bool last = k + 1 == coff::SectionWords(header.size);
  return last && header.size % 4 != 0 ? (1u << (8 * (header.size % 4))) - 1 : 0xFFFFFFFFu;
}

std::string SectionUnderResetVector(const CoffInspection& file, const char* path) {
  const std::uint32_t entry = file.listing.optional.entryPoint;
  if (!coff::GetsResetVector(entry)) return {};
  std::uint32_t vector[coff::kResetVectorWords];
  coff::BuildResetVector(entry, vector);
  static_assert(coff::kResetVectorWords == kResetSlotWords);
  constexpr std::uint64_t kEnd = coff::kResetVectorAddress + 4ull * coff::kResetVectorWords;
  coff::CoffStream stream;
  if (!stream.Open(path)) return {};
  // What the program itself puts in the slot, section over section as the
  // loader writes them, and the first section whose words differ there.
  ResetSlot own;
  std::string differing;
  for (const auto* s : file.Loaded()) {
    const std::uint64_t address = s->header.physicalAddress;
    if (address >= kEnd || s->header.size == 0) continue;
    std::vector<std::uint32_t> words(coff::SectionWords(s->header.size));
    if (!coff::ReadSectionData(stream, s->header, words.data())) continue;
    for (std::size_t k = 0; k < words.size() && address + 4 * k < kEnd; ++k) {
      const std::size_t slot = (address + 4 * k - coff::kResetVectorAddress) / 4;
      const std::uint32_t mask = FileBytesMask(s->header, k);
      own.words[slot] = words[k];
      own.known[slot] = mask;
      if (differing.empty() && ((words[k] ^ vector[slot]) & mask) != 0) differing = s->name;
    }
  }
  // Words that also branch to the entry point, in their own way, lose
  // nothing to the loader's.
  if (!differing.empty() && ResetSlotBranchesTo(own, entry)) return {};
  return differing;
}

}  // namespace talvec::tool
