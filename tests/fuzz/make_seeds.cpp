// Writes the fuzzer's seed corpus: the COFF writer's fixtures, one file
// each, into the folder given as the only argument.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/coff_writer.h"

namespace {

using talvec::test::Bytes;
using talvec::test::CoffWriter;
using talvec::test::Section;
using talvec::test::Symbol;

std::vector<std::pair<std::string, Bytes>> Seeds() {
  namespace t = talvec::test;
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (std::uint16_t version : {0x0093, 0x00C1, 0x00C2}) {
    t::TypicalProgramOptions o;
    o.versionId = version;
    seeds.emplace_back("typical-" + std::to_string(version), t::TypicalProgram(o).Build());
  }
  t::TypicalProgramOptions hpi;
  hpi.hpiBlock = 0x3000;
  hpi.hpiLink = 0x4000;
  hpi.hpiLinkTarget = 0x3000;
  seeds.emplace_back("typical-hpi", t::TypicalProgram(hpi).Build());

  CoffWriter cinit(0x00C2);
  cinit.EntryPoint(0x400);
  cinit.AddSection(Section(".text").At(0x400).Data(t::Pattern(40)).Flags(t::kStypText));
  cinit.AddSection(Section(".cinit").At(0x800).Data(t::Pattern(12)).Flags(t::kStypCopy));
  seeds.emplace_back("cinit-copy", cinit.Build());

  CoffWriter odd(0x00C2);
  odd.EntryPoint(0x12345678).OptionalHeaderSize(40).DataPadding(1);
  for (std::uint32_t size : {1u, 5u, 8u, 9u}) {
    odd.AddSection(Section(".s" + std::to_string(size)).At(0x1000 * size).Data(t::Pattern(size)));
  }
  odd.AddSection(Section(".bss").At(0x9000).Size(0x100).Flags(t::kStypBss));
  odd.AddSection(Section(".empty").At(0xA000).Size(0).RawAt(0x40));
  seeds.emplace_back("odd-sizes", odd.Build());

  CoffWriter symbols(0x00C2);
  symbols.AddSymbol(Symbol(".file").Class(t::kCFile).Aux(t::FileAux("main.c")));
  symbols.AddSymbol(Symbol("_abcdefg").Value(1).Type(4));
  symbols.AddSymbol(Symbol("_" + std::string(69, 'n')).Value(2).Type(4));
  symbols.AddSymbol(Symbol("_label").Value(3).Type(4).Class(t::kCLabel));
  symbols.AddSymbol(Symbol("_aux2").Value(4).Type(4).Aux().Aux());
  symbols.AddSymbol(Symbol("$C$L1").Value(5).Type(4).Class(t::kCLabel));
  symbols.AddSymbol(Symbol("_far").Value(6).Type(4).StringOffset(0xFFFFFF00));
  symbols.AddSymbol(Symbol("_the_last_name_in_the_file").Value(7).Type(4));
  seeds.emplace_back("symbols", symbols.Build());

  CoffWriter coff0(0x0093);
  coff0.EntryPoint(0x80000000);
  coff0.AddSection(Section(".text").At(0x80000000).Data(t::Pattern(32)).Flags(t::kStypText));
  coff0.AddSection(Section(".dsect").At(0x1000).Data(t::Pattern(8)).Flags(t::kStypDsect));
  coff0.AddSymbol(Symbol("_c_int00").Value(0x80000000).Type(t::kTypeFunction));
  seeds.emplace_back("coff0", coff0.Build());

  seeds.emplace_back("object-file", CoffWriter(0x00C2).OptionalHeaderSize(0).Build());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + name + ".out";
    if (!talvec::test::WriteFileBytes(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
