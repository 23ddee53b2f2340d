#include "cinit_records.h"

#include "coff/coff_records.h"

namespace talvec::tool {

namespace {

// Records start on double-word boundaries of the section.
constexpr std::size_t kRecordAlign = 8;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

const coff::ListedSection* CopyCinitSection(const CoffInspection& file) {
  for (const auto& s : file.listing.sections) {
    if (s.header.IsCinit() && (s.header.flags & coff::kSectionCopy) != 0 && s.header.HasRawData() &&
        s.dataInFile)
      return &s;
  }
  return nullptr;
}

std::vector<CinitRecord> ParseCinit(const std::vector<std::uint8_t>& bytes, std::string* error) {
  std::vector<CinitRecord> records;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const std::uint32_t count = Le32(bytes, at);
    if (count == 0) break;
    if (at + 8 > bytes.size() || count > bytes.size() - at - 8) {
      *error = "the record at byte " + std::to_string(at) + " (" + std::to_string(count) +
               " bytes) runs past the section's end (" + std::to_string(bytes.size()) + " bytes)";
      return {};
    }
    CinitRecord r;
    r.address = Le32(bytes, at + 4);
    r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + count));
    records.push_back(std::move(r));
    at = (at + 8 + count + kRecordAlign - 1) & ~(kRecordAlign - 1);
  }
  return records;
}

}  // namespace talvec::tool
