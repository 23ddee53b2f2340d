// Writes the fuzzers' seed corpora into the folder given as the last
// argument: the COFF writer's fixtures, one file each; with --link, inputs
// of the link fuzzers instead, one for each kind of line fault the tests'
// fault cases use (a clean session, silence, noise, lost bytes, clock
// jumps, failed reads, a stall part-way, flipped port reads).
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

// A link fuzzer's input: the variant and mode bytes, then operations
// (operation, address, count) and, between them, what the line does.  The
// same bytes drive both link fuzzers, each reading them its own way.
std::vector<std::pair<std::string, Bytes>> LinkSeeds() {
  const Bytes session = {0, 0, 0, 0, 0, 3, 4, 5, 4, 4, 5, 1, 0, 0};
  auto with = [&](std::uint8_t action, std::size_t times) {
    Bytes b = session;
    for (std::size_t i = 0; i < times; ++i) {
      b.insert(b.begin() + 5, action);
      b.insert(b.begin() + 5, 16);
    }
    return b;
  };
  return {{"clean", session},
          {"silence", with(7, 40)},
          {"noise", with(3, 8)},
          {"lost-bytes", with(4, 8)},
          {"clock-jumps", with(5, 20)},
          {"read-failures", with(6, 4)},
          {"stall-part-way", with(7, 200)},
          {"flipped-reads", with(0xC3, 30)},
          {"variant-5-epp", Bytes{1, 2, 0, 0, 0, 3, 4, 5, 4, 4, 5}}};
}

}  // namespace

int main(int argc, char** argv) {
  const bool link = argc == 3 && std::string(argv[1]) == "--link";
  if (argc != 2 && !link) {
    std::fprintf(stderr, "usage: %s [--link] <folder>\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : link ? LinkSeeds() : Seeds()) {
    const std::string path = std::string(argv[argc - 1]) + "/" + name + (link ? ".bin" : ".out");
    if (!talvec::test::WriteFileBytes(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
