/*
 * Turns console requests into cell stores, BIOS cursor calls and updates of one shared
 * consoleState. An output call starts with beginOutput, which picks the target memory, loads the
 * cursor into outputCursor and computes its cell offset. The clearing functions then work on that
 * running cursor, and endOutput writes it back and refreshes the terminal. The clears and
 * storeCell depend on videoBase, so loadVideoBase has to run before them. Window, cursor and shape
 * changes each keep earlier values for their restore functions.
 */
#include "screen/console.h"

#include "platform/terminal.h"

namespace zunpak {

// The window starts as the full 80 by 25 screen with ANSI interpretation off. videoBase and the
// effective rows hold no usable value until loadVideoBase and effectiveRegion have run.
ConsoleState consoleState = {
    .currentAttribute = 0x07,
    .ansiFlags = AnsiOff,
    .savedCursor = 0,
    .window = {nullFarPointer, 0, 0, 79, 24, 1},
    .savedWindow = {nullFarPointer, 0, 0, 79, 24, 1},
    .cursorTracking = 1,
    .virtualCursor = 0,
    .trackingOffCursor = 0,
    .regionTop = 0,
    .regionBottom = 24,
    .effectiveTop = 0,
    .effectiveBottom = 0,
    .videoBase = nullFarPointer,
    .detectedSegment = 0,
    .segmentDetected = 0,
    .colourSegment = 0xB800,
    .monoSegment = 0xB000,
    .paramCount = 0,
    .params = {},
    .ansiSavedCursor = 0,
    .ansiCommand = 0,
    .savedAttribute = 0x07,
    .scrollAtEdge = 0,
    .outputDelay = 1,
    .bellTone = 0x0700,
    .numberText = {},
    .decimalDivisors = {10000, 1000, 100, 10},
    .widthAtDot = 0,
};

std::int16_t colourDisplay = 1;

// The offset belongs to the current videoBase, row and column; after a change to one of them,
// locateOutput must run before the offset is used.
OutputCursor outputCursor = {0, 0, 0};

namespace {

constexpr int ShapeHistory = 10;
// Newest shape first, all underline at start. An eleventh setCursorShape pushes the oldest entry
// out.
std::uint16_t shapeHistory[ShapeHistory] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct ScanLines {
  std::uint8_t colourStart, colourEnd, monoStart, monoEnd;
};

// Indexed by shape number; programShape picks the colour or monochrome pair by video mode. A start
// line of 0x20 hides the cursor.
constexpr ScanLines shapeTable[3] = {
    {0x20, 0x00, 0x20, 0x00},  // hidden
    {6, 7, 11, 12},            // underline
    {4, 7, 6, 12},             // half block
};

constexpr std::uint8_t BiosMonochromeMode = 7;

// Rows are compared as signed bytes: 0xFF counts as -1, so a bottom row of 0xFF ends above row 0.
std::int8_t signedByte(std::uint8_t value) {
  return static_cast<std::int8_t>(value);
}

std::uint8_t lowByte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

CursorPosition makePosition(std::uint8_t row, std::uint8_t column) {
  return static_cast<CursorPosition>((row << 8) | column);
}

// Takes the attribute at the time of the call: with 0x07 the blank is 0x0720.
ScreenCell blankCell() {
  return static_cast<ScreenCell>(0x20 | (consoleState.currentAttribute << 8));
}

// Blanks `count` cells from `offset` along the row.
void blankCells(std::uint16_t offset, int count) {
  ScreenCell blank = blankCell();
  for (int i = 0; i < count; ++i) {
    storeCell(offset, blank);
    offset = static_cast<std::uint16_t>(offset + 2);
  }
}

// Blanks row `row` from `column` through the window's right column.  A
// column right of the window blanks nothing.
void blankToRight(int row, int column) {
  // Both ends are inclusive: right column 79 and column 70 give 10 cells, column 80 gives 0.
  int count = consoleState.window.right - column + 1;
  if (count <= 0) return;
  blankCells(cellOffset(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column)),
             count);
}

// Programs the BIOS cursor for shape `shape`.  Numbers beyond the table
// leave the cursor as it is.
void programShape(std::uint16_t shape) {
  if (shape >= 3) return;
  const ScanLines &lines = shapeTable[shape];
  if (biosVideoMode() == BiosMonochromeMode) {
    biosSetCursorShape(lines.monoStart, lines.monoEnd);
  } else {
    biosSetCursorShape(lines.colourStart, lines.colourEnd);
  }
}

}  // namespace

FarPointer videoMemory() {
  // The segment is fixed at the first call. A mode selected later affects programShape and
  // otherVideoMemory, which ask the BIOS each time, but not where cells go.
  if (consoleState.segmentDetected == 0) {
    consoleState.segmentDetected = 1;
    consoleState.detectedSegment = biosVideoMode() == BiosMonochromeMode
                                       ? consoleState.monoSegment
                                       : consoleState.colourSegment;
  }
  return farSegment(consoleState.detectedSegment);
}

FarPointer otherVideoMemory() {
  return farSegment(biosVideoMode() == BiosMonochromeMode ? consoleState.colourSegment
                                                          : consoleState.monoSegment);
}

// A window set by setWindow becomes the drawing target here, not at the setWindow call itself.
void loadVideoBase() {
  consoleState.videoBase =
      isNullFar(consoleState.window.buffer) ? videoMemory() : consoleState.window.buffer;
}

std::uint16_t cellOffset(std::uint16_t row, std::uint16_t column) {
  // The stride is 80 cells of 2 bytes whatever the window's width: row 2, column 5 gives (160 + 5)
  // * 2 = 330 plus the base offset.
  return static_cast<std::uint16_t>(consoleState.videoBase.offset + (row * 80 + column) * 2);
}

CursorPosition readCursor() {
  if (consoleState.cursorTracking == 0) return consoleState.virtualCursor;
  return biosReadCursor();
}

void writeCursor(CursorPosition position) {
  if (consoleState.cursorTracking == 0) {
    consoleState.virtualCursor = position;
  } else {
    biosSetCursor(position);
  }
}

void setCursor(std::uint16_t column, std::uint16_t row) {
  // Read before the move, or the new position would be saved. There is one level: a second
  // setCursor overwrites the first saved position.
  consoleState.savedCursor = readCursor();
  writeCursor(makePosition(lowByte(row), lowByte(column)));
}

void restoreCursor() {
  writeCursor(consoleState.savedCursor);
}

std::uint16_t cursorColumn() {
  return lowByte(readCursor());
}

std::uint16_t cursorRow() {
  return static_cast<std::uint16_t>(readCursor() >> 8);
}

// Any nonzero argument switches tracking on.
void setCursorTracking(std::uint16_t on) {
  std::uint8_t wanted = on != 0 ? 1 : 0;
  // Repeating the current setting must not reload the private cursor, which would lose its moves.
  if (wanted == consoleState.cursorTracking) return;
  if (wanted == 0) {
    // The private cursor starts where the BIOS cursor stands; trackingOffCursor keeps that
    // position to tell later whether it moved.
    CursorPosition position = biosReadCursor();
    consoleState.virtualCursor = position;
    consoleState.trackingOffCursor = position;
    consoleState.cursorTracking = 0;
    return;
  }
  consoleState.cursorTracking = 1;
  // The BIOS cursor moves only if the private one ended elsewhere. Left at 0x0205 and still
  // 0x0205, it causes no BIOS call.
  if (consoleState.virtualCursor != consoleState.trackingOffCursor) {
    biosSetCursor(consoleState.virtualCursor);
  }
}

void setWindow(FarPointer buffer, std::uint16_t left, std::uint16_t top, std::uint16_t right,
               std::uint16_t bottom, std::uint16_t scroll) {
  // One level deep: two setWindow calls in a row lose the window before the first, and a repeated
  // restoreWindow changes nothing.
  consoleState.savedWindow = consoleState.window;
  consoleState.window = ScreenWindow{buffer, lowByte(left), lowByte(top), lowByte(right),
                                     lowByte(bottom), lowByte(scroll)};
}

void restoreWindow() {
  consoleState.window = consoleState.savedWindow;
}

void effectiveRegion() {
  const ScreenWindow &w = consoleState.window;
  if ((consoleState.ansiFlags & AnsiOff) != 0) {
    consoleState.effectiveTop = w.top;
    consoleState.effectiveBottom = w.bottom;
    return;
  }
  // The overlap of window and ANSI region: rows 5 to 20 with region 0 to 10 give 5 to 10. Without
  // overlap the top lies below the bottom, and clearRegion blanks no row.
  consoleState.effectiveTop = signedByte(w.top) > signedByte(consoleState.regionTop)
                                  ? w.top
                                  : consoleState.regionTop;
  consoleState.effectiveBottom = signedByte(w.bottom) < signedByte(consoleState.regionBottom)
                                     ? w.bottom
                                     : consoleState.regionBottom;
}

CellAttribute mapAttribute(std::uint16_t attribute) {
  std::uint8_t a = lowByte(attribute);
  if (colourDisplay != 0) return a;
  // A white background becomes plain reverse video, dropping blink and intensity: 0xF8 gives 0x70.
  // Otherwise blink and intensity survive on normal text: 0x1F gives 0x0F, 0x9E gives 0x8F.
  if ((a & 0x70) == 0x70) return 0x70;
  return static_cast<CellAttribute>((a & 0x88) | 0x07);
}

void setTextAttribute(std::uint16_t attribute) {
  // Folding happens when the attribute is set, so a later change of colourDisplay leaves
  // currentAttribute as it is.
  consoleState.currentAttribute = mapAttribute(attribute);
}

void setRawAttribute(std::uint16_t attribute) {
  consoleState.currentAttribute = lowByte(attribute);
}

void setCursorShape(std::uint16_t shape) {
  for (int i = ShapeHistory - 1; i > 0; --i) shapeHistory[i] = shapeHistory[i - 1];
  // Recorded even when programShape ignores the number, so cursorShape returns it and the matching
  // restoreCursorShape removes it.
  shapeHistory[0] = shape;
  programShape(shape);
}

void restoreCursorShape() {
  // The last entry stays in place and is repeated, so surplus restores settle on the oldest
  // remembered shape.
  for (int i = 0; i < ShapeHistory - 1; ++i) shapeHistory[i] = shapeHistory[i + 1];
  programShape(shapeHistory[0]);
}

std::uint16_t cursorShape() {
  return shapeHistory[0];
}

void clearToEndOfLine() {
  // Without endOutput, since the cursor has not moved; the terminal is refreshed directly.
  beginOutput();
  clearLine();
  terminalRefresh();
}

void beginOutput() {
  // Comes before locateOutput, whose offset includes that of videoBase.
  loadVideoBase();
  CursorPosition position = readCursor();
  outputCursor.column = lowByte(position);
  outputCursor.row = static_cast<std::uint8_t>(position >> 8);
  locateOutput();
}

void endOutput() {
  writeCursor(makePosition(outputCursor.row, outputCursor.column));
  terminalRefresh();
}

void locateOutput() {
  outputCursor.offset = cellOffset(outputCursor.row, outputCursor.column);
}

void storeCell(std::uint16_t offset, ScreenCell cell) {
  // Writes at the offset passed in; outputCursor is not consulted.
  farStoreCell(consoleState.videoBase, offset, cell);
}

void clearLine() {
  blankToRight(outputCursor.row, outputCursor.column);
}

void clearRegion() {
  effectiveRegion();
  const ScreenWindow &w = consoleState.window;
  int top = signedByte(consoleState.effectiveTop);
  int bottom = signedByte(consoleState.effectiveBottom);
  for (int row = top; row <= bottom; ++row) blankToRight(row, w.left);
  // The running cursor is homed even when no row was blanked, and its offset is recomputed to
  // match.
  outputCursor.row = consoleState.effectiveTop;
  outputCursor.column = w.left;
  locateOutput();
}

void clearToEndOfRegion() {
  effectiveRegion();
  const ScreenWindow &w = consoleState.window;
  int bottom = signedByte(consoleState.effectiveBottom);
  // The cursor's own row is cleared from its column, even if it lies outside the region; the rows
  // below it start at the window's left column.
  blankToRight(signedByte(outputCursor.row), outputCursor.column);
  for (int row = signedByte(outputCursor.row) + 1; row <= bottom; ++row) {
    blankToRight(row, w.left);
  }
}

}  // namespace zunpak
