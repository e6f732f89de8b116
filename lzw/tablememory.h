// Table memory for the engine's default streams: from the standard heap,
// or, in a program that links the whole library, from its memory services
// (whose exhaustion is the out-of-memory stop).  The library's definition
// replaces the engine's own, which is weak.  Internal to the library.
#pragma once
#include <cstddef>

namespace zunpak {

void *lzwDefaultTableBlock(std::size_t size, bool zeroed);

}  // namespace zunpak
