// The console's state and the operations every output path relies on:
// finding video memory, addressing a cell, the output window and the ANSI
// scroll region inside it, the cursor (the BIOS cursor or a private one),
// the cursor shape, the current attribute and its folding for monochrome
// displays, and blanking parts of the window.  Coordinates are absolute
// screen coordinates counted from 0, the row stride is always 80 cells.
#pragma once
#include <cstdint>

#include "../platform/video.h"

namespace zunpak {

// Low byte the character code, high byte its CellAttribute.
using ScreenCell = std::uint16_t;

// Bits 0-2 foreground, bit 3 intensity, bits 4-6 background, bit 7 blink.
using CellAttribute = std::uint8_t;

// Row in the high byte, column in the low byte.
using CursorPosition = std::uint16_t;

struct ScreenWindow {
  FarPointer buffer;   // cells to draw into, laid out like the screen; null: video memory
  std::uint8_t left;   // columns and rows, inclusive
  std::uint8_t top;
  std::uint8_t right;
  std::uint8_t bottom;
  std::uint8_t scroll; // nonzero: output past the bottom row scrolls the window up
};

// Bits of ansiFlags.
constexpr std::uint8_t AnsiOff = 0x01;        // interpretation switched off
constexpr std::uint8_t AnsiStateMask = 0x0E;  // parser state
constexpr std::uint8_t AnsiGround = 0x00;
constexpr std::uint8_t AnsiEscape = 0x02;
constexpr std::uint8_t AnsiParameters = 0x06;
constexpr std::uint8_t AnsiNumber = 0x0E;

constexpr int AnsiParamSlots = 20;

struct ConsoleState {
  // Screen, window and cursor.
  CellAttribute currentAttribute;
  std::uint8_t ansiFlags;
  CursorPosition savedCursor;
  ScreenWindow window;
  ScreenWindow savedWindow;
  std::uint8_t cursorTracking;
  CursorPosition virtualCursor;
  CursorPosition trackingOffCursor;
  std::uint8_t regionTop;
  std::uint8_t regionBottom;
  std::uint8_t effectiveTop;
  std::uint8_t effectiveBottom;
  FarPointer videoBase;
  std::uint16_t detectedSegment;
  std::uint8_t segmentDetected;
  std::uint16_t colourSegment;
  std::uint16_t monoSegment;
  // Character output and the ANSI interpreter.
  std::uint16_t paramCount;
  std::uint8_t params[AnsiParamSlots];
  CursorPosition ansiSavedCursor;
  std::uint8_t ansiCommand;
  CellAttribute savedAttribute;
  std::uint8_t scrollAtEdge;
  std::uint16_t outputDelay;
  std::uint16_t bellTone;
  // Formatted printing.
  char numberText[8];
  std::uint16_t decimalDivisors[4];
  std::uint8_t widthAtDot;
};

// The one console.
extern ConsoleState consoleState;

// Nonzero: the display shows colours and mapAttribute passes attributes
// through; 0: attributes are folded for a monochrome display.  1 at start.
extern std::int16_t colourDisplay;

// --- Video memory -----------------------------------------------------------

// First cell of text video memory (0xB000:0000 in video mode 7, else
// 0xB800:0000); the BIOS is asked once per run.
FarPointer videoMemory();

// First cell of the video memory of the adapter not in use (asks every time).
FarPointer otherVideoMemory();

// videoBase becomes the window's buffer, or video memory when it is null.
void loadVideoBase();

// Offset of a cell from the segment of videoBase, in 16-bit arithmetic.
std::uint16_t cellOffset(std::uint16_t row, std::uint16_t column);

// --- Cursor -------------------------------------------------------------------

CursorPosition readCursor();
void writeCursor(CursorPosition position);

// Moves the cursor (not clamped), remembering the previous position.
void setCursor(std::uint16_t column, std::uint16_t row);
// Back to the position before the last setCursor.
void restoreCursor();
std::uint16_t cursorColumn();
std::uint16_t cursorRow();

// 1: the BIOS cursor is read and moved; 0: a private position is kept.
void setCursorTracking(std::uint16_t on);

// --- Window and scroll region -------------------------------------------------

// Makes these the current window, remembering the previous one.  A null
// buffer means video memory.  Nothing is validated.
void setWindow(FarPointer buffer, std::uint16_t left, std::uint16_t top,
               std::uint16_t right, std::uint16_t bottom, std::uint16_t scroll);
void restoreWindow();

// Sets effectiveTop and effectiveBottom from the window and, while ANSI is
// on, the ANSI region.
void effectiveRegion();

// --- Attributes -------------------------------------------------------------

CellAttribute mapAttribute(std::uint16_t attribute);
void setTextAttribute(std::uint16_t attribute);  // stores mapAttribute(attribute)
void setRawAttribute(std::uint16_t attribute);   // stores it unchanged

// --- Cursor shape (0 hidden, 1 underline, 2 half block) ---------------------

void setCursorShape(std::uint16_t shape);
void restoreCursorShape();
std::uint16_t cursorShape();

// --- Clearing (blanks are spaces with currentAttribute) ---------------------

// From the cursor through the window's right column; the cursor stays.
void clearToEndOfLine();

// --- The running cursor of an output call -----------------------------------
//
// An output call begins with beginOutput (loadVideoBase, readCursor,
// cellOffset), works on outputCursor, and ends with endOutput (one
// writeCursor, then the terminal is brought up to date).

struct OutputCursor {
  std::uint8_t column;
  std::uint8_t row;
  std::uint16_t offset;  // cellOffset(row, column)
};

extern OutputCursor outputCursor;

void beginOutput();
void endOutput();

// Recomputes outputCursor.offset from its row and column.
void locateOutput();

// Stores `cell` at the running cursor's cell (no advance).
void storeCell(std::uint16_t offset, ScreenCell cell);

// The line clear of clearToEndOfLine and ESC [ K on the running cursor.
void clearLine();
// Blanks the effective region and homes the running cursor to its top row,
// the window's left column (form feed, ESC [ 2 J).
void clearRegion();
// Blanks from the running cursor to the end of the effective region
// (ESC [ J, ESC [ 0 J); the cursor stays.
void clearToEndOfRegion();

}  // namespace zunpak
