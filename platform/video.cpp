/*
 * Emulates the text-mode display in plain memory: two 64 KB segments of character and attribute
 * pairs, plus the video mode and the BIOS cursor. Cells are reached through far pointers that
 * carry their area and its size, so a load or store outside it is caught in loadByte and
 * storeByte. The mode decides which segment counts as active.
 */
#include "platform/video.h"
#include "platform/videomemory.h"

namespace zunpak {

namespace {

// A full 64 KB, so that every 16-bit offset falls inside the area.
constexpr std::uint32_t SegmentBytes = 0x10000;

// The two text adapters' memory, filled with blanks on first use.
std::uint8_t colourArea[SegmentBytes];
std::uint8_t monoArea[SegmentBytes];
bool areasFilled = false;

std::uint8_t videoMode = 3;
std::uint16_t biosCursor = 0;
std::uint8_t startLine = 6;
std::uint8_t endLine = 7;
std::uint32_t cursorReads = 0;
std::uint32_t cursorMoves = 0;

void fillAreas() {
  if (areasFilled) return;
  areasFilled = true;
  for (std::uint32_t i = 0; i < SegmentBytes; i += 2) {
    colourArea[i] = 0x20;
    colourArea[i + 1] = 0x07;
    monoArea[i] = 0x20;
    monoArea[i + 1] = 0x07;
  }
}

// A null pointer or an offset past the end reads as 0; storeByte drops such a write.
std::uint8_t loadByte(const FarPointer &p, std::uint16_t offset) {
  if (p.area == nullptr || offset >= p.areaSize) return 0;
  return p.area[offset];
}

void storeByte(const FarPointer &p, std::uint16_t offset, std::uint8_t value) {
  if (p.area == nullptr || offset >= p.areaSize) return;
  p.area[offset] = value;
}

}  // namespace

// Only the area decides: farBuffer's pointers have segment and offset 0 and are still not null.
bool isNullFar(FarPointer pointer) {
  return pointer.area == nullptr;
}

// Wraps the caller's bytes without copying them, so they must outlive the pointer.
FarPointer farBuffer(void *bytes, std::uint32_t size) {
  if (bytes == nullptr) return nullFarPointer;
  return FarPointer{0, 0, static_cast<std::uint8_t *>(bytes), size};
}

FarPointer farSegment(std::uint16_t segment) {
  std::uint8_t *area = videoArea(segment);
  if (area == nullptr) return nullFarPointer;
  return FarPointer{0, segment, area, SegmentBytes};
}

// Character in the low byte, attribute in the high: 0x41 then 0x07 gives 0x0741. At offset 0xFFFF
// the second byte wraps round to offset 0.
std::uint16_t farLoadCell(FarPointer segment, std::uint16_t offset) {
  std::uint16_t low = loadByte(segment, offset);
  std::uint16_t high = loadByte(segment, static_cast<std::uint16_t>(offset + 1));
  return static_cast<std::uint16_t>(low | (high << 8));
}

void farStoreCell(FarPointer segment, std::uint16_t offset, std::uint16_t cell) {
  storeByte(segment, offset, static_cast<std::uint8_t>(cell & 0xFF));
  storeByte(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(cell >> 8));
}

std::uint8_t biosVideoMode() {
  return videoMode;
}

std::uint16_t biosReadCursor() {
  ++cursorReads;
  return biosCursor;
}

void biosSetCursor(std::uint16_t position) {
  ++cursorMoves;
  biosCursor = position;
}

// The start line is kept unmasked because the terminal's drawCursor reads bit 0x20 of it as
// "hidden".
void biosSetCursorShape(std::uint8_t start, std::uint8_t end) {
  startLine = start;
  endLine = end;
}

std::uint16_t activeVideoSegment() {
  return videoMode == 7 ? 0xB000 : 0xB800;
}

std::uint8_t cursorStartLine() {
  return startLine;
}

std::uint8_t cursorEndLine() {
  return endLine;
}

// Changes only the mode: both areas and the cursor keep their contents.
void videoSelectMode(std::uint8_t mode) {
  videoMode = mode;
}

std::uint16_t videoCell(std::uint16_t segment, int column, int row) {
  FarPointer p = farSegment(segment);
  // Two bytes a cell, 80 cells a row: column 5 of row 2 is at (160 + 5) * 2 = 330.
  return farLoadCell(p, static_cast<std::uint16_t>((row * 80 + column) * 2));
}

std::uint8_t *videoArea(std::uint16_t segment) {
  fillAreas();
  if (segment == 0xB800) return colourArea;
  if (segment == 0xB000) return monoArea;
  return nullptr;
}

// Unlike biosReadCursor this leaves the read count alone, so drawing the screen does not alter it.
std::uint16_t videoCursorPosition() {
  return biosCursor;
}

std::uint32_t cursorReadCount() {
  return cursorReads;
}

std::uint32_t cursorMoveCount() {
  return cursorMoves;
}

}  // namespace zunpak
