// Table memory for the engine's default streams: from the standard heap,
// or, in a program that links the whole library, from its memory services
// (whose exhaustion is the out-of-memory stop).  The engine's definition
// is weak; the library's replaces it, and zunpak::lib's link options name
// the symbol, so that the library's is the one taken.  Internal.
#pragma once
#include <cstddef>

extern "C" void *zunpak_lzw_default_table_block(std::size_t size, bool zeroed);

namespace zunpak {

inline void *lzwDefaultTableBlock(std::size_t size, bool zeroed) {
  return zunpak_lzw_default_table_block(size, zeroed);
}

}  // namespace zunpak
