#include "support/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/heap.h"
#include "support/fatal.h"

namespace zunpak {

void *allocOrStop(std::uint16_t size) {
  void *block = heapAllocate(size);
  if (block == nullptr) outOfMemoryStop();
  return block;
}

void *allocZeroedOrStop(std::uint16_t size) {
  void *block = allocOrStop(size);
  std::memset(block, 0, size);
  return block;
}

// The new block is taken first, so on exhaustion the old one is untouched.
// An old size of 0 copies nothing and leaves the old block with the caller.
void *resizeOrStop(void *oldBlock, std::uint16_t oldSize, std::uint16_t newSize) {
  void *block = allocOrStop(newSize);
  if (oldBlock == nullptr) return block;
  std::uint16_t n = oldSize < newSize ? oldSize : newSize;
  if (n != 0) {
    std::memcpy(block, oldBlock, n);
    std::free(oldBlock);
  }
  return block;
}

// A text too long for one block (65,535 bytes with its NUL) cannot be
// copied whole; it is treated like any request the heap cannot meet.
char *duplicateString(const char *text) {
  std::size_t length = std::strlen(text);
  if (length >= UINT16_MAX) outOfMemoryStop();
  auto *copy = static_cast<char *>(allocOrStop(static_cast<std::uint16_t>(length + 1)));
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace zunpak

// --- operator new ------------------------------------------------------------
//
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
