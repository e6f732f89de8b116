// Video memory and the BIOS video services of the PC, as the console needs
// them: far pointers resolved to memory, one 64 KiB area for each video
// segment (colour 0xB800, monochrome 0xB000), the video mode, the cursor of
// display page 0 and its scan lines, and a seam through which tests select
// the mode and read back cells and the cursor.
//
// Far pointers.  A FarPointer is the segment:offset pair of the real-mode
// machine together with the memory its segment stands for.  Cells are loaded
// and stored at a 16-bit byte offset within that segment, one byte at a time
// (low byte first, the second byte at offset + 1 modulo 65536).  A video
// segment is a whole 64 KiB area, so every offset the console can compute
// lies inside it.  A caller's own buffer (farBuffer) carries its size: a
// byte stored beyond the size is dropped and a byte loaded from beyond it
// reads as 0, so no window or cursor can make the console write outside it.
#pragma once
#include <cstdint>

namespace zunpak {

struct FarPointer {
  std::uint16_t offset;
  std::uint16_t segment;
  std::uint8_t *area;      // the memory the segment stands for; null: null pointer
  std::uint32_t areaSize;  // bytes in `area` (65536 for a video segment)
};

constexpr FarPointer nullFarPointer = {0, 0, nullptr, 0};

// True for the null pointer (no memory behind it, offset and segment 0).
bool isNullFar(FarPointer pointer);

// A caller's buffer of `size` bytes as a far pointer to its first byte.
FarPointer farBuffer(void *bytes, std::uint32_t size);

// The video segment 0xB800 or 0xB000 at offset 0; any other segment gives
// the null pointer.
FarPointer farSegment(std::uint16_t segment);

// The 16-bit cell at byte `offset` of the pointer's segment (the pointer's
// own offset is not added: callers compute absolute offsets).
std::uint16_t farLoadCell(FarPointer segment, std::uint16_t offset);
void farStoreCell(FarPointer segment, std::uint16_t offset, std::uint16_t cell);

// --- BIOS video services (interrupt 10h), display page 0 ------------------

// 0Fh: the current video mode (3 unless a test selected another).
std::uint8_t biosVideoMode();

// 03h: the cursor position, row in the high byte and column in the low byte.
std::uint16_t biosReadCursor();

// 02h: moves the cursor to `position` (row high, column low).
void biosSetCursor(std::uint16_t position);

// 01h: the cursor's start and end scan lines; a start line with bit 5 set
// (0x20) hides the cursor.
void biosSetCursorShape(std::uint8_t startLine, std::uint8_t endLine);

// --- What the display shows ----------------------------------------------

// The segment the display shows: 0xB000 in mode 7, 0xB800 otherwise.
std::uint16_t activeVideoSegment();

// The start and end scan lines last programmed (6 and 7 at start).
std::uint8_t cursorStartLine();
std::uint8_t cursorEndLine();

}  // namespace zunpak
