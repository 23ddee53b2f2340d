#include "load_time_init.h"

#include <algorithm>
#include <cstring>

#include "coff/coff_records.h"
#include "coff/coff_stream.h"
#include "coff/reset_vector.h"
#include "talvec/talvec.h"

namespace talvec::tool {

namespace {

// A section's bytes as the file holds them, or false.
bool SectionBytes(coff::CoffStream& stream, const coff::SectionHeader& header,
                  std::vector<std::uint32_t>* words) {
  words->assign(coff::SectionWords(header.size), 0);
  return coff::ReadSectionData(stream, header, words->data());
}

// The words covering [address, address + size), read from the board.
bool ReadCovering(std::uint32_t address, std::size_t size, std::uint32_t* first,
                  std::vector<std::uint32_t>* words) {
  *first = address & ~3u;
  const std::uint64_t end = (std::uint64_t{address} + size + 3) & ~std::uint64_t{3};
  words->assign(static_cast<std::size_t>((end - *first) / 4), 0);
  return TALVEC_Read(*first, static_cast<std::uint32_t>(words->size()), words->data()) != 0;
}

std::uint8_t ByteOf(const std::vector<std::uint32_t>& words, std::size_t k) {
  return static_cast<std::uint8_t>(words[k / 4] >> (8 * (k % 4)));
}

// A record's bytes put into the words that hold them: the words at its
// ends are read first, so the bytes beside it stay as they are.
StepResult ApplyRecord(const CinitRecord& r) {
  if (r.data.empty()) return {};
  std::uint32_t first = 0;
  std::vector<std::uint32_t> words;
  if (!ReadCovering(r.address, r.data.size(), &first, &words)) {
    return Fail(".cinit: reading the words at " + Hex32(r.address & ~3u) + " failed");
  }
  const std::size_t skip = r.address - first;
  for (std::size_t i = 0; i < r.data.size(); ++i) {
    const std::size_t k = skip + i;
    words[k / 4] = (words[k / 4] & ~(0xFFu << (8 * (k % 4)))) |
                   static_cast<std::uint32_t>(r.data[i]) << (8 * (k % 4));
  }
  if (!TALVEC_Write(first, static_cast<std::uint32_t>(words.size()), words.data())) {
    return Fail(".cinit: writing a record at " + Hex32(r.address) + " failed");
  }
  return {};
}

// The program's .cinit records, read from the file again.
StepResult ReadRecords(RunState& run, std::vector<CinitRecord>* records) {
  const coff::ListedSection* cinit = CopyCinitSection(run.file);
  coff::CoffStream stream;
  std::vector<std::uint32_t> words;
  if (!stream.Open(run.o.file.c_str()) || !SectionBytes(stream, cinit->header, &words)) {
    return Fail(run.o.file + ": cannot read its .cinit section");
  }
  std::vector<std::uint8_t> bytes(cinit->header.size);
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = ByteOf(words, k);
  std::string error;
  *records = ParseCinit(bytes, &error);
  if (!error.empty()) return Fail(run.o.file + ": .cinit: " + error);
  return {};
}

}  // namespace

bool SymbolValue(const RunState& run, const std::string& name, std::uint32_t* value) {
  // The file answers for what the library did not record: a load the tool
  // made itself, or a program reached with --attach.
  if (run.loadTimeInit || run.o.attach) return run.file.FindRecorded(name, value);
  return TALVEC_GetSymbolValue(name.c_str(), value) != 0;
}

StepResult LoadWithInitialisation(RunState& run) {
  const CoffInspection& file = run.file;
  coff::CoffStream stream;
  if (!stream.Open(run.o.file.c_str())) return Fail("cannot read " + run.o.file + " again");
  std::uint64_t bytes = 0;
  std::vector<std::uint32_t> words;
  for (const auto* s : file.Loaded()) {
    if (!SectionBytes(stream, s->header, &words))
      return Fail(run.o.file + ": cannot read section " + s->name);
    if (!words.empty() && !TALVEC_Write(s->header.physicalAddress,
                                        static_cast<std::uint32_t>(words.size()), words.data())) {
      return Fail(run.o.file + " was not loaded: writing section " + s->name + " at " +
                  Hex32(s->header.physicalAddress) + " failed");
    }
    bytes += s->header.size;
  }
  const std::uint32_t entry = file.listing.optional.entryPoint;
  if (coff::GetsResetVector(entry)) {
    std::uint32_t vector[coff::kResetVectorWords];
    coff::BuildResetVector(entry, vector);
    if (!TALVEC_Write(coff::kResetVectorAddress, coff::kResetVectorWords, vector))
      return Fail(run.o.file + " was not loaded: writing the reset vector failed");
  }
  std::vector<CinitRecord> records;
  if (auto f = ReadRecords(run, &records)) return f;
  std::uint64_t initialised = 0;
  for (const CinitRecord& r : records) {
    if (auto f = ApplyRecord(r)) return f;
    initialised += r.data.size();
  }
  run.out.json()
      .Add("entryPoint", JsonNumber(entry))
      .Add("loadTimeInitialisation", JsonObject()
                                         .Add("records", JsonNumber(records.size()))
                                         .Add("bytes", JsonNumber(initialised))
                                         .Text())
      .Add("bytes", JsonNumber(bytes));
  run.out.Info(
      "loaded     %llu bytes in %zu sections by the tool, for load-time initialisation: "
      "%zu .cinit records (%llu bytes) applied, entry point %s\n",
      static_cast<unsigned long long>(bytes), file.Loaded().size(), records.size(),
      static_cast<unsigned long long>(initialised), Hex32(entry).c_str());
  return {};
}

StepResult VerifyInitialisation(RunState& run) {
  std::vector<CinitRecord> records;
  if (auto f = ReadRecords(run, &records)) return f;
  for (const CinitRecord& r : records) {
    if (r.data.empty()) continue;
    std::uint32_t first = 0;
    std::vector<std::uint32_t> words;
    if (!ReadCovering(r.address, r.data.size(), &first, &words))
      return Fail("--verify: reading the .cinit record at " + Hex32(r.address) + " back failed");
    for (std::size_t i = 0; i < r.data.size(); ++i) {
      const std::uint8_t got = ByteOf(words, r.address - first + i);
      if (got != r.data[i]) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "--verify: .cinit record at %s: byte at %s is 0x%02X, the record has 0x%02X",
                      Hex32(r.address).c_str(),
                      Hex32(r.address + static_cast<std::uint32_t>(i)).c_str(), got, r.data[i]);
        return Fail(text);
      }
    }
  }
  run.out.Info("verify     %zu .cinit records read back, all as in the file\n", records.size());
  return {};
}

}  // namespace talvec::tool
