// LoadCOFF throughput and host memory.
//
// The file: an executable with 32 MiB of section data in four 8 MiB
// sections, written once to the temporary folder.
//
// BM_LoadCoff32MiB loads it through the whole library path for variant 0:
// the dispatched WriteMemory, the parallel HPI link in LPT_EPP16 mode and
// the port primitives, down to a port that is always ready and only counts
// the bytes sent to its EPP data register (no simulated board behind it, so
// what is measured is the host side: file reading, the loader, the link
// code).  BM_ReadFile32MiB reads the same file section by section into one
// buffer of the largest section's size: the floor a loader that reads every
// byte once cannot beat.
//
// Counters of the load:
//   peak_heap_bytes      the most heap the load held at once (operator new,
//                        counted by this program's replacement of it)
//   largest_section      bytes of the largest section
//   heap_over_section    peak_heap_bytes - largest_section: must stay a small
//                        constant, since one section's buffer is held at a
//                        time
//   port_bytes           bytes that reached the EPP data register per load
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "os/fake/fake_os.h"
#include "session/dsk_board.h"
#include "support/board_calls.h"
#include "support/board_fixture.h"
#include "support/coff_writer.h"

// ---- heap accounting: every operator new of the program ----

namespace {

std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(std::size_t size) noexcept {
  void* raw = std::malloc(size + kHeader);
  if (raw == nullptr) return nullptr;
  *static_cast<std::size_t*>(raw) = size;
  std::size_t now = heapNow.fetch_add(size) + size;
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  void* raw = static_cast<char*>(p) - kHeader;
  heapNow.fetch_sub(*static_cast<std::size_t*>(raw));
  std::free(raw);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

using talvec::theDskBoard;

constexpr std::size_t kSections = 4;
constexpr std::size_t kSectionBytes = 8u << 20;
constexpr std::size_t kTotalBytes = kSections * kSectionBytes;

struct BenchFile {
  std::string path;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sections;  // raw offset, size
};

const BenchFile& File() {
  static const BenchFile file = [] {
    namespace t = talvec::test;
    t::CoffWriter w(0x00C2);
    w.EntryPoint(0x80000000);
    for (std::size_t s = 0; s < kSections; ++s) {
      w.AddSection(t::Section(".sect" + std::to_string(s))
                       .At(static_cast<std::uint32_t>(0x80000000 + s * kSectionBytes))
                       .Data(t::Pattern(kSectionBytes, static_cast<std::uint8_t>(s)))
                       .Flags(t::kStypData));
    }
    w.AddSymbol(t::Symbol("_c_int00").Value(0x80000000).Type(t::kTypeFunction));
    w.AddSymbol(t::Symbol("_a_long_name_from_the_string_table").Value(4).Type(4));
    BenchFile f;
    f.path = (std::filesystem::temp_directory_path() /
              ("talvec-coff-bench-" + std::to_string(getpid()) + ".out"))
                 .string();
    if (!t::WriteFileBytes(f.path, w.Build())) std::abort();
    std::uint32_t offset = 22 + 28 + kSections * 48;
    for (std::size_t s = 0; s < kSections; ++s) {
      f.sections.emplace_back(offset, static_cast<std::uint32_t>(kSectionBytes));
      offset += kSectionBytes;
    }
    std::atexit([] { std::remove(File().path.c_str()); });
    return f;
  }();
  return file;
}

std::uint64_t portBytes = 0;

// Variant 0 on a port with nothing attached but a counter: the status
// register always shows ready, and the bytes sent to the EPP data register
// are counted.
void CountingPort() {
  talvec::test::FreshBoard();
  talvec::os::fake::PortHandler ports;
  const std::uint32_t data =
      static_cast<std::uint32_t>(theDskBoard.port.lptBase) + talvec::kLptEppData;
  ports.write8 = [data](std::uint32_t port, std::uint8_t) {
    if (port == data) portBytes += 1;
  };
  ports.write16 = [data](std::uint32_t port, std::uint16_t) {
    if (port == data) portBytes += 2;
  };
  ports.read8 = [](std::uint32_t) -> std::uint8_t { return 0xFF; };
  ports.read16 = [](std::uint32_t) -> std::uint16_t { return 0xFFFF; };
  talvec::os::fake::SetDirectPorts(ports);
  theDskBoard.dspVersion = 0;
  theDskBoard.port.lptMode = talvec::kLptEpp16;
}

void BM_LoadCoff32MiB(benchmark::State& state) {
  const BenchFile& file = File();
  CountingPort();
  std::size_t worstOverSection = 0;
  std::size_t worstPeak = 0;
  for (auto _ : state) {
    portBytes = 0;
    heapPeak.store(heapNow.load());
    const std::size_t base = heapNow.load();
    bool ok = talvec::test::LoadCOFF(file.path.c_str(), false);
    if (!ok) {
      state.SkipWithError("LoadCOFF failed");
      break;
    }
    const std::size_t peak = heapPeak.load() - base;
    if (peak > worstPeak) worstPeak = peak;
    if (peak > kSectionBytes && peak - kSectionBytes > worstOverSection) {
      worstOverSection = peak - kSectionBytes;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
  state.counters["peak_heap_bytes"] = static_cast<double>(worstPeak);
  state.counters["largest_section"] = static_cast<double>(kSectionBytes);
  state.counters["heap_over_section"] = static_cast<double>(worstOverSection);
  state.counters["port_bytes"] = static_cast<double>(portBytes);
}
BENCHMARK(BM_LoadCoff32MiB)->Unit(benchmark::kMillisecond);

void BM_ReadFile32MiB(benchmark::State& state) {
  const BenchFile& file = File();
  std::unique_ptr<std::uint32_t[]> buffer(new std::uint32_t[kSectionBytes / 4]);
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      break;
    }
    for (const auto& [offset, size] : file.sections) {
      std::fseek(f, static_cast<long>(offset), SEEK_SET);
      if (std::fread(buffer.get(), 1, size, f) != size) state.SkipWithError("short read");
      benchmark::DoNotOptimize(buffer.get());
    }
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_ReadFile32MiB)->Unit(benchmark::kMillisecond);

// ---- a one-shot load of a program with many long names and sections ----
//
// 300 sections of 1 to 4 KiB with long names and 6000 symbols whose names
// all live in the string table (past the symbol table's 4999 entries
// nothing more can be recorded).  The same program is written twice: as it
// is, and with every section marked no-load, which the loader reads whole
// (headers, data, symbols, names) but does not send to the DSP.  Each
// iteration times, in the same run:
//   load_ns     LoadCOFF of the program as it is (the link included)
//   loader_ns   LoadCOFF of the no-load twin: the loader's own work
//   read_ns     reading the whole file once, as a program would that only
//               wants its bytes
// and reports load_speed_vs_read = read_ns / loader_ns (goal >= 0.5) and
// the loader's peak heap next to its largest section.

struct ManyNamesFile {
  std::string path;
  std::string noLoadPath;
  std::size_t bytes = 0;
  std::size_t largest = 0;
};

std::string WriteBenchFile(const std::string& tag, const talvec::test::Bytes& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("talvec-coff-" + tag + "-" + std::to_string(getpid()) + ".out"))
                               .string();
  if (!talvec::test::WriteFileBytes(path, bytes)) std::abort();
  return path;
}

const ManyNamesFile& ManyNames() {
  static const ManyNamesFile file = [] {
    namespace t = talvec::test;
    ManyNamesFile f;
    t::Bytes built[2];
    for (int noLoad = 0; noLoad < 2; ++noLoad) {
      t::CoffWriter w(0x00C2);
      w.EntryPoint(0x80000000);
      for (std::uint32_t s = 0; s < 300; ++s) {
        const std::size_t size = 1024 + (s % 4) * 1024;
        f.largest = std::max(f.largest, size);
        w.AddSection(t::Section(".a_long_section_name_" + std::to_string(s))
                         .At(0x80000000 + s * 0x2000)
                         .Data(t::Pattern(size, static_cast<std::uint8_t>(s)))
                         .Flags(noLoad ? t::kStypData | t::kStypNoload : t::kStypData));
      }
      for (std::uint32_t k = 0; k < 6000; ++k) {
        w.AddSymbol(t::Symbol("_a_symbol_with_a_long_name_" + std::to_string(k)).Value(k).Type(4));
      }
      built[noLoad] = w.Build();
    }
    f.bytes = built[1].size();
    f.path = WriteBenchFile("names", built[0]);
    f.noLoadPath = WriteBenchFile("names-noload", built[1]);
    std::atexit([] {
      std::remove(ManyNames().path.c_str());
      std::remove(ManyNames().noLoadPath.c_str());
    });
    return f;
  }();
  return file;
}

void BM_OneShotLoadManyNamesVsRead(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const ManyNamesFile& file = ManyNames();
  CountingPort();
  // Outside the counted heap: the reading program's own buffer.
  std::unique_ptr<unsigned char, decltype(&std::free)> whole(
      static_cast<unsigned char*>(std::malloc(file.bytes)), &std::free);
  double load = 0, loader = 0, read = 0;
  std::size_t worstPeak = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const bool loaded = talvec::test::LoadCOFF(file.path.c_str(), false);
    auto t1 = Clock::now();
    heapPeak.store(heapNow.load());
    const std::size_t base = heapNow.load();
    const bool loadedTwin = talvec::test::LoadCOFF(file.noLoadPath.c_str(), false);
    auto t2 = Clock::now();
    worstPeak = std::max(worstPeak, heapPeak.load() - base);
    std::FILE* f = std::fopen(file.noLoadPath.c_str(), "rb");
    const bool readWhole = f != nullptr && std::fread(whole.get(), 1, file.bytes, f) == file.bytes;
    if (f != nullptr) std::fclose(f);
    benchmark::DoNotOptimize(whole.get());
    auto t3 = Clock::now();
    if (!loaded || !loadedTwin || !readWhole) {
      state.SkipWithError("a load or the read failed");
      break;
    }
    load += std::chrono::duration<double, std::nano>(t1 - t0).count();
    loader += std::chrono::duration<double, std::nano>(t2 - t1).count();
    read += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ns"] = load / n;
  state.counters["loader_ns"] = loader / n;
  state.counters["read_ns"] = read / n;
  state.counters["load_speed_vs_read"] = loader > 0 ? read / loader : 0;
  state.counters["peak_heap_bytes"] = static_cast<double>(worstPeak);
  state.counters["largest_section"] = static_cast<double>(file.largest);
  state.counters["symbols_recorded"] = theDskBoard.symbolCount;
}
BENCHMARK(BM_OneShotLoadManyNamesVsRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
