// The out-of-memory stop for the whole program (the zunpak::oomstop
// target, which the commands link and a host may choose): operator new
// never throws std::bad_alloc.  With the heap guard (heapguard.cpp, linked
// with --wrap for malloc, calloc and realloc) the C runtime's own requests
// are brought into the stop as well.
#include <cstdlib>
#include <new>

#include "support/fatal.h"

// The program's own operator new keeps the same promise: a request the heap
// cannot meet enters outOfMemoryStop instead of throwing std::bad_alloc
// through code that cannot take an exception (the runtime would end the
// program with an abort, without the alert).  Nothing in the library or
// the commands catches bad_alloc.  Blocks come from std::malloc and go
// back with std::free, so the delete forms match.

void *operator new(std::size_t size) {
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) zunpak::outOfMemoryStop();
  return block;
}

void *operator new[](std::size_t size) { return ::operator new(size); }

// The forms that promise null instead of an exception keep that promise
// (they are replaced too, so that every new and delete meet one heap).
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
