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

template <typename T>
class PointerTable {
 public:
  explicit PointerTable(std::size_t size)
      : slots_(static_cast<T**>(std::calloc(size, sizeof(T*)))) {
    if (slots_ == nullptr) throw std::bad_alloc();
  }
  ~PointerTable() { std::free(slots_); }
  PointerTable(const PointerTable&) = delete;
  PointerTable& operator=(const PointerTable&) = delete;

  T*& operator[](std::size_t index) { return slots_[index]; }
  T* operator[](std::size_t index) const { return slots_[index]; }

 private:
  T** slots_;
};

}  // namespace talvec::sim
