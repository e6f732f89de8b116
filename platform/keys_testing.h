// The keyboard stand-in's test seam: keys fed from bytes, words or a file
// descriptor, and the count of keys read.
// Not part of the installed interface: tests and fuzzers only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

namespace zunpak {

// --- Test seam ------------------------------------------------------------

// From now on keys come from these bytes instead of standard input, decoded
// as standard input is when it is not a terminal; after the last byte the
// input has ended.  At most 1,024 bytes are kept.
void keysFeedBytes(const char *bytes, std::size_t count);

// From now on keys come from these key words, then the input has ended.
// At most 256 keys are kept.
void keysFeedWords(const std::uint16_t *keys, std::size_t count);

// From now on keys come from file descriptor `fd`, treated as a terminal
// when it is one (raw mode, restored at the end of the program).
void keysAttach(int fd);

// Keys removed by biosReadKey so far.
std::uint32_t keysReadCount();

}  // namespace zunpak
