// Video memory and the BIOS cursor seen from outside the display: select
// the mode the BIOS reports, read cells and the cursor without counting a
// call.  For the commands' screen dumps and for tests; not part of the
// installed interface.
#pragma once
#include "platform/video.h"

namespace zunpak {

// Selects the video mode that biosVideoMode reports from now on.
void videoSelectMode(std::uint8_t mode);

// The cell at `column`, `row` of the 80-column screen in video segment
// `segment` (0xB800 or 0xB000); 0 for any other segment.
std::uint16_t videoCell(std::uint16_t segment, int column, int row);

// The 64 KiB area of a video segment (null for other segments).  Every cell
// holds a space with attribute 0x07 at start.
std::uint8_t *videoArea(std::uint16_t segment);

// The BIOS cursor (row high, column low), read without counting a call.
std::uint16_t videoCursorPosition();

// Calls of biosReadCursor and biosSetCursor so far.
std::uint32_t cursorReadCount();
std::uint32_t cursorMoveCount();

}  // namespace zunpak
