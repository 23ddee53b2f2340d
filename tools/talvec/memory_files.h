// DSP memory saved to and read from files: raw little-endian words, Intel
// HEX, Motorola S-records and CSV (one "address,word" line per word).
//
// The address-carrying formats (HEX, S-records, CSV) keep where each word
// came from; raw files hold words only, placed at the address of the load.
// Every record's checksum is checked on input, and a file that does not
// hold whole, aligned 32-bit words is refused with its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvec::tool {

enum class MemoryFormat { Raw, IntelHex, SRecord, Csv };

// "raw", "ihex", "srec", "csv".
const char* MemoryFormatName(MemoryFormat format);
// The name as given to --file-format; false for another name.
bool ParseMemoryFormat(std::string_view name, MemoryFormat* format);
// The format a file's name implies: .hex/.ihex/.ihx, .srec/.s19/.s28/.s37/
// .mot, .csv; raw for any other.
MemoryFormat MemoryFormatOfPath(std::string_view path);
// Whether the format says where its words go.
bool CarriesAddresses(MemoryFormat format);

// Words at consecutive addresses from `address` on.
struct MemoryRun {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

// The file's text (or bytes) for words starting at `address`.
std::string EncodeMemory(MemoryFormat format, std::uint32_t address,
                         const std::vector<std::uint32_t>& words);

// Parses a file's contents into runs of words in address order (raw: one
// run at `rawAddress`).  Empty on success, else the line and what is wrong.
std::string DecodeMemory(MemoryFormat format, std::string_view contents, std::uint32_t rawAddress,
                         std::vector<MemoryRun>* runs);

}  // namespace talvec::tool
