// A large table of pointers, all null at first: the page tables of the
// simulated memory and of the core's decoded code, one entry for each 64 KB
// of the 4 GB address space.  It comes from calloc, whose large blocks are
// fresh zeroed pages from the system, so a table most of whose entries stay
// null costs only the pages of it that are touched, not the clearing of
// half a megabyte every time a board is built.  It owns the table, not
// what the entries point to.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace talvec::sim {

// A build may define TALVEC_SIM_KEEP_TABLES: the fuzz build does, where a
// board is built and dropped for every input and a sanitizer's allocator
// maps, shadows and unmaps each table afresh, which cost about half of
// such a run.  Dropped tables are then kept (a few, cleared) for the next
// board.  Other builds take them from calloc and give them back.
void* TakeTable(std::size_t bytes);
void GiveTable(void* table, std::size_t bytes);

template <typename T>
class PointerTable {
 public:
  explicit PointerTable(std::size_t size)
      : slots_(static_cast<T**>(TakeTable(size * sizeof(T*)))), size_(size) {
    if (slots_ == nullptr) throw std::bad_alloc();
  }
  ~PointerTable() { GiveTable(slots_, size_ * sizeof(T*)); }
  PointerTable(const PointerTable&) = delete;
  PointerTable& operator=(const PointerTable&) = delete;

  T*& operator[](std::size_t index) { return slots_[index]; }
  T* operator[](std::size_t index) const { return slots_[index]; }

 private:
  T** slots_;
  std::size_t size_;
};

}  // namespace talvec::sim
