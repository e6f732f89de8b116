// The engine's default stream on its own takes its tables from the
// standard heap: a failure is a result (openDecoder's positive one,
// openEncoder's -1).  A program linked with the whole library gets the
// memory services' definition instead (support/memory.cpp), which ends in
// the out-of-memory stop.
#include <cstdlib>

#include "lzw/tablememory.h"

namespace zunpak {

[[gnu::weak]] void *lzwDefaultTableBlock(std::size_t size, bool zeroed) {
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

}  // namespace zunpak
