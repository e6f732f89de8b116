// The engine's default streams on their own take their tables from the
// standard heap: a failure is a result (openDecoder's positive one,
// openEncoder's -1).  A program linked with the whole library gets the
// memory services' definition instead (support/memory.cpp), which ends in
// the out-of-memory stop.
#include "lzw/tablememory.h"

#include <cstdlib>

extern "C" [[gnu::weak]] void *zunpak_lzw_default_table_block(std::size_t size, bool zeroed) {
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}
