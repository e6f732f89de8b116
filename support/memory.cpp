#include "support/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "support/fatal.h"
#include "lzw/tablememory.h"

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

namespace {
bool largePages = false;  // see preferLargePages
}  // namespace

void preferLargePages(bool on) { largePages = on; }

}  // namespace zunpak

// The engine's default streams take their tables from here, so running
// out of memory for them is the out-of-memory stop.  (The engine's own
// weak definition gives a null block instead.)
extern "C" void *zunpak_lzw_default_table_block(std::size_t size, bool zeroed) {
  constexpr std::size_t large = std::size_t{1} << 20;
  void *block = zunpak::largePages && size >= large ? zunpak::heapAllocateLarge(size)
                                                    : zunpak::heapAllocate(size);
  if (block == nullptr) zunpak::outOfMemoryStop();
  if (zeroed) std::memset(block, 0, size);
  return block;
}
