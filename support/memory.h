// Memory services: allocation that never comes back empty-handed.  Each
// operation returns a usable block or enters outOfMemoryStop, which does not
// return.  Sizes are 16-bit, so one block holds at most 65,535 bytes; the
// caller owns every block and gives it back with std::free.  In a program
// that links zunpak::oomstop (the commands do), operator new follows the
// same rule: it never throws std::bad_alloc, it enters outOfMemoryStop.
#pragma once
#include <cstdint>

namespace zunpak {

void *allocOrStop(std::uint16_t size);
void *allocZeroedOrStop(std::uint16_t size);
void *resizeOrStop(void *oldBlock, std::uint16_t oldSize, std::uint16_t newSize);
char *duplicateString(const char *text);

// The tables of 1 MB or more of the engine's default streams (a
// decoder's 3.6 MB at 16 bits, a compressor's string table) from memory
// the system may back with large pages, when `on`: the engine reads them
// at random, and with large pages it needs few address translations and
// faults in few pages.  But a large page is resident whole once touched,
// so a small stream then takes some 4 MB where it took 1.  Off until the
// host turns it on (zunpak does unless its input is small, zpack always).
void preferLargePages(bool on);

}  // namespace zunpak
