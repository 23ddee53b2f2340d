/*
 * Hands out zeroed blocks and takes them back, keeping up to eight returned ones for reuse under a
 * lock when TALVEC_SIM_KEEP_TABLES is defined.
 */
#include "sim/chip/pointer_table.h"

#include <cstring>
#include <mutex>

namespace talvec::sim {

#ifdef TALVEC_SIM_KEEP_TABLES

namespace {

struct KeptTable {
  void* table;
  std::size_t bytes;
};

constexpr int kKeptTables = 8;
std::mutex keptLock;
KeptTable kept[kKeptTables];
int keptCount = 0;

}  // namespace

void* TakeTable(std::size_t bytes) {
  {
    std::lock_guard<std::mutex> hold(keptLock);
    for (int i = keptCount - 1; i >= 0; --i) {
      if (kept[i].bytes != bytes) continue;
      void* table = kept[i].table;
      // The last entry fills the gap, so the used slots stay contiguous.
      kept[i] = kept[--keptCount];
      std::memset(table, 0, bytes);
      return table;
    }
  }
  return std::calloc(bytes, 1);
}

// `bytes` must be the size the table was taken with: a later TakeTable matches on it and clears
// that much.
void GiveTable(void* table, std::size_t bytes) {
  if (table == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (keptCount < kKeptTables) {
      kept[keptCount++] = {table, bytes};
      return;
    }
  }
  std::free(table);
}

#else

void* TakeTable(std::size_t bytes) { return std::calloc(bytes, 1); }
void GiveTable(void* table, std::size_t) { std::free(table); }

#endif

}  // namespace talvec::sim
