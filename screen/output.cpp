/*
 * Turns a stream of bytes into coloured cells, cursor movement, scrolling and bell tones.
 * writeChar passes a byte to ansiStep while an escape sequence is in progress; otherwise it starts
 * a sequence, carries out a control character or stores a cell. The interpreter's state and
 * parameters live in consoleState, so a sequence may be split over several output calls. Code that
 * sets a new row or column calls locateOutput afterwards, and effectiveRegion comes before the
 * effective rows are used.
 */
#include "screen/output.h"

#include "platform/ports.h"
#include "platform/terminal.h"
#include "screen/console.h"

namespace zunpak {

// Parameter:                 0     1     2     3     4     5     6     7     8     9
const std::uint8_t sgrAndMask[50] = {
    0x00, 0xFF, 0xF7, 0xFF, 0xF8, 0xFF, 0xFF, 0xF8, 0x00, 0xFF,  //  0- 9
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 10-19
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 20-29
    0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xFF, 0xFF,  // 30-39
    0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0x8F, 0xFF, 0xFF,  // 40-49
};
// ANSI numbers red 1 and blue 4, while the attribute byte has them the other way round, so entry
// 31 is 0x04 and entry 34 is 0x01. Parameter 31 turns 0x17 into (0x17 AND 0xF8) OR 0x04 = 0x14,
// keeping the background.
const std::uint8_t sgrOrMask[50] = {
    0x07, 0x08, 0x00, 0x00, 0x01, 0x80, 0x80, 0x70, 0x00, 0x00,  //  0- 9
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10-19
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 20-29
    0x00, 0x04, 0x02, 0x06, 0x01, 0x05, 0x03, 0x07, 0x00, 0x00,  // 30-39
    0x00, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70, 0x00, 0x00,  // 40-49
};

namespace {

constexpr std::uint8_t Escape = 0x1B;
constexpr std::uint16_t SpeakerPort = 0x61;
constexpr std::uint16_t Timer2Port = 0x42;
constexpr int ReadingsPerReload = 25;

// Rows are compared as signed values, so 0xFF counts as -1, above row 0, and not as 255.
std::int8_t signedByte(std::uint8_t value) {
  return static_cast<std::int8_t>(value);
}

bool ansiOn() {
  return (consoleState.ansiFlags & AnsiOff) == 0;
}

std::uint8_t ansiState() {
  return consoleState.ansiFlags & AnsiStateMask;
}

void setAnsiState(std::uint8_t state) {
  consoleState.ansiFlags =
      static_cast<std::uint8_t>((consoleState.ansiFlags & ~AnsiStateMask) | state);
}

// The decrement comes before the test, so a count of 0 wraps to 65,535 and runs the longest wait.
// The volatile counter keeps the compiler from dropping the empty loop.
void busyWait() {
  volatile std::uint16_t passes = consoleState.outputDelay;
  do {
    passes = static_cast<std::uint16_t>(passes - 1);
  } while (passes != 0);
}

ScreenCell cellOf(std::uint8_t character) {
  return static_cast<ScreenCell>(character | (consoleState.currentAttribute << 8));
}

// Copies the window's columns of row `from` into row `to`.
void copyRow(int from, int to) {
  const ScreenWindow &w = consoleState.window;
  for (int column = w.left; column <= w.right; ++column) {
    std::uint16_t source = cellOffset(static_cast<std::uint16_t>(from),
                                      static_cast<std::uint16_t>(column));
    std::uint16_t target = cellOffset(static_cast<std::uint16_t>(to),
                                      static_cast<std::uint16_t>(column));
    storeCell(target, farLoadCell(consoleState.videoBase, source));
  }
}

// The blanks take the current attribute, so a scrolled-in row has the colours last set by the m
// command.
void blankRow(int row) {
  const ScreenWindow &w = consoleState.window;
  for (int column = w.left; column <= w.right; ++column) {
    storeCell(cellOffset(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column)),
              cellOf(' '));
  }
}

// True when the region and window are the whole screen: a row scrolled
// up leaves the screen for good.
bool wholeScreen(int top, int bottom) {
  const ScreenWindow &w = consoleState.window;
  return isNullFar(w.buffer) && top == 0 && bottom == 24 && w.left == 0 && w.right == 79;
}

// Relies on the caller having run effectiveRegion first, as newLine does.
void scrollRegionUp() {
  int top = signedByte(consoleState.effectiveTop);
  int bottom = signedByte(consoleState.effectiveBottom);
  // Announced before the copying starts, while the top row still holds the text about to be
  // overwritten.
  if (wholeScreen(top, bottom)) terminalScreenScrollsUp();
  // Going downwards reads each row before it is overwritten; scrolling down must run the other way
  // for the same reason.
  for (int row = top; row < bottom; ++row) copyRow(row + 1, row);
  blankRow(bottom);
}

void scrollRegionDown() {
  int top = signedByte(consoleState.effectiveTop);
  int bottom = signedByte(consoleState.effectiveBottom);
  for (int row = bottom; row > top; --row) copyRow(row - 1, row);
  blankRow(top);
}

// Moves the running cursor to a computed row and column, kept inside the
// effective region and the window; past the region's edge it scrolls
// while ESC D or ESC M is carried out.
void clampCursor(int row, int column) {
  effectiveRegion();
  int top = signedByte(consoleState.effectiveTop);
  int bottom = signedByte(consoleState.effectiveBottom);
  if (row < top) {
    outputCursor.row = consoleState.effectiveTop;
    if (consoleState.scrollAtEdge != 0) {
      reverseNewLine();
      column = outputCursor.column;
    }
  } else if (row > bottom) {
    // The row is put on the bottom edge first so that newLine takes its scrolling branch. newLine
    // also returns to the window's left column, which then replaces the requested one.
    outputCursor.row = consoleState.effectiveBottom;
    if (consoleState.scrollAtEdge != 0) {
      newLine();
      column = outputCursor.column;
    }
  } else {
    outputCursor.row = static_cast<std::uint8_t>(row);
  }
  const ScreenWindow &w = consoleState.window;
  if (column < w.left) column = w.left;
  if (column > w.right) column = w.right;
  outputCursor.column = static_cast<std::uint8_t>(column);
  locateOutput();
}

// The sums are made in int and may go negative: 10 columns left from column 5 gives -5, which
// clampCursor turns into the window's left column.
void moveCursor(int rows, int columns) {
  clampCursor(signedByte(outputCursor.row) + rows, outputCursor.column + columns);
}

// The m command.  Parameters of 50 and above have no effect.
void applyAttributes() {
  int count = consoleState.paramCount == 0 ? 1 : consoleState.paramCount;
  if (count > AnsiParamSlots) count = AnsiParamSlots;
  // Each parameter works on the result of the one before: 0;1;33 takes any attribute to 0x07, then
  // 0x0F, then 0x0E.
  for (int i = 0; i < count; ++i) {
    std::uint8_t value = consoleState.params[i];
    if (value >= sizeof sgrAndMask) continue;
    consoleState.currentAttribute = static_cast<CellAttribute>(
        (consoleState.currentAttribute & sgrAndMask[value]) | sgrOrMask[value]);
  }
}

// The r command: rows relative to the window's top, ignored unless they lie
// in order inside the window.
void setScrollRegion() {
  int first = consoleState.params[0];
  int second = consoleState.params[1];
  if (first == 0 || second == 0) return;
  int windowTop = signedByte(consoleState.window.top);
  int top = windowTop + first - 1;
  int bottom = windowTop + second - 1;
  if (bottom > signedByte(consoleState.window.bottom) || bottom < top) return;
  consoleState.regionTop = static_cast<std::uint8_t>(top);
  consoleState.regionBottom = static_cast<std::uint8_t>(bottom);
}

// Stores cells directly, because an ESC sent through writeChar would start a new sequence. The
// parameters are not shown.
void showUnrecognised(std::uint8_t command) {
  writeCellRaw(Escape);
  writeCellRaw('[');
  writeCellRaw(command);
}

// The J command; false when its parameter is not one it knows.
bool eraseDisplay() {
  // A missing parameter shows only in paramCount, since writeChar presets the slot to 1, not 0.
  if (consoleState.paramCount == 0 || consoleState.params[0] == 0) {
    clearToEndOfRegion();
    return true;
  }
  if (consoleState.params[0] == 2) {
    clearRegion();
    return true;
  }
  return false;
}

// Moves paramCount on to the next parameter; parameters past the last slot
// are read and dropped.
void nextParameter() {
  if (consoleState.paramCount < AnsiParamSlots) ++consoleState.paramCount;
}

// The first digit replaces the preset value and later ones append. The slot is one byte, so values
// wrap modulo 256: 300 is stored as 44.
void storeDigit(std::uint8_t character, bool append) {
  if (consoleState.paramCount >= AnsiParamSlots) return;
  std::uint8_t &param = consoleState.params[consoleState.paramCount];
  int digit = character - '0';
  param = static_cast<std::uint8_t>(append ? param * 10 + digit : digit);
}

bool isDigit(std::uint8_t character) {
  return character >= '0' && character <= '9';
}

void escapeStep(std::uint8_t character) {
  if (character == '[') {
    setAnsiState(AnsiParameters);
  } else if (character == 'D' || character == 'M') {
    consoleState.params[0] = 1;
    // ESC D and ESC M become a one-row move down or up; this flag makes clampCursor scroll when
    // the move passes the region's edge.
    consoleState.scrollAtEdge = 1;
    ansiExecute(character == 'D' ? 'B' : 'A');
  } else {
    writeCellRaw(Escape);
    // The state must be back at ground before writeChar, which would otherwise hand the character
    // straight back to ansiStep without end.
    setAnsiState(AnsiGround);
    writeChar(character);
  }
}

void parametersStep(std::uint8_t character) {
  if (character == ';') {
    // A parameter left empty keeps its slot as it was, so ESC [ ; 5 H goes to row 1, column 5.
    nextParameter();
  } else if (isDigit(character)) {
    storeDigit(character, false);
    setAnsiState(AnsiNumber);
  } else {
    ansiExecute(character);
  }
}

void numberStep(std::uint8_t character) {
  if (isDigit(character)) {
    storeDigit(character, true);
  } else if (character == ';') {
    nextParameter();
    setAnsiState(AnsiParameters);
  } else {
    // A number is counted only when it ends, so the last one is added here, before the command
    // looks at paramCount.
    nextParameter();
    ansiExecute(character);
  }
}

// One reading of timer channel 2's count, low byte first.
std::uint16_t readTimer2() {
  // Separate statements fix the order of the two reads; within one expression the compiler could
  // swap them and so the bytes.
  std::uint16_t low = portRead(Timer2Port);
  std::uint16_t high = portRead(Timer2Port);
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

void setAnsiMode(std::uint16_t on) {
  if (on == 0) {
    consoleState.ansiFlags |= AnsiOff;
    consoleState.savedAttribute = consoleState.currentAttribute;
    return;
  }
  consoleState.ansiFlags = static_cast<std::uint8_t>(consoleState.ansiFlags & ~AnsiOff);
  consoleState.currentAttribute = consoleState.savedAttribute;
  const ScreenWindow &w = consoleState.window;
  // The region is only cut down to the window here, never widened.
  if (signedByte(w.top) > signedByte(consoleState.regionTop)) consoleState.regionTop = w.top;
  if (signedByte(w.bottom) < signedByte(consoleState.regionBottom)) {
    consoleState.regionBottom = w.bottom;
  }
}

void setOutputDelay(std::uint16_t count) {
  consoleState.outputDelay = count;
}

void setBellTone(std::uint16_t value) {
  consoleState.bellTone = value;
}

void writeCharacters(const char *bytes, std::size_t count) {
  beginOutput();
  for (std::size_t i = 0; i < count; ++i) writeChar(static_cast<std::uint8_t>(bytes[i]));
  endOutput();
}

void writeChar(std::uint8_t character) {
  busyWait();
  if (ansiOn() && ansiState() != AnsiGround) {
    ansiStep(character);
    return;
  }
  if (ansiOn() && character == Escape) {
    setAnsiState(AnsiEscape);
    consoleState.paramCount = 0;
    // Presets of 1 make a cursor move without a count go one step, and H without parameters go to
    // the window's top left.
    consoleState.params[0] = 1;
    consoleState.params[1] = 1;
    return;
  }
  switch (character) {
    case 0x0A: newLine(); break;
    case 0x07: ringBell(); break;
    case 0x0D: carriageReturn(); break;
    case 0x0C: clearRegion(); break;
    case 0x08: backspace(); break;
    default: writeCellRaw(character); break;
  }
}

// A cursor at or right of the window's right column wraps after the cell.
void writeCellRaw(std::uint8_t character) {
  storeCell(outputCursor.offset, cellOf(character));
  if (outputCursor.column >= consoleState.window.right) {
    newLine();
  } else {
    ++outputCursor.column;
    // A cell is two bytes, so the offset follows the column without a call to locateOutput.
    outputCursor.offset = static_cast<std::uint16_t>(outputCursor.offset + 2);
  }
}

void newLine() {
  effectiveRegion();
  outputCursor.column = consoleState.window.left;
  if (signedByte(outputCursor.row) < signedByte(consoleState.effectiveBottom)) {
    ++outputCursor.row;
  } else {
    // Also pulls a cursor from below the region back to its bottom row. With scrolling off the
    // rows stay put and later text overwrites this one.
    outputCursor.row = consoleState.effectiveBottom;
    if (consoleState.window.scroll != 0) scrollRegionUp();
  }
  locateOutput();
}

void reverseNewLine() {
  effectiveRegion();
  outputCursor.column = consoleState.window.left;
  if (consoleState.window.scroll != 0) scrollRegionDown();
  outputCursor.row = consoleState.effectiveTop;
  locateOutput();
}

void carriageReturn() {
  outputCursor.column = consoleState.window.left;
  locateOutput();
}

// A cursor at or left of the window's left column goes to the end of the
// row above, unless it is on the region's top row or the window's: there
// is no row above to go to.  A row above the region's top (inside the
// window, outside an ANSI region) is no different from any other row.
void backspace() {
  effectiveRegion();
  const ScreenWindow &w = consoleState.window;
  if (outputCursor.column <= w.left) {
    if (outputCursor.row == consoleState.effectiveTop) return;
    if (signedByte(outputCursor.row) <= signedByte(w.top)) return;
    --outputCursor.row;
    outputCursor.column = w.right;
  } else {
    --outputCursor.column;
  }
  locateOutput();
  storeCell(outputCursor.offset, cellOf(' '));
}

void ringBell() {
  std::uint16_t tone = consoleState.bellTone;
  if (tone == 0) return;
  // Reading and rewriting the port must not be split by an interrupt handler that changes it too,
  // or its change would be lost.
  cpuDisableInterrupts();
  portWrite(SpeakerPort, static_cast<std::uint8_t>(portRead(SpeakerPort) | 0x03));
  cpuEnableInterrupts();
  std::uint8_t high = static_cast<std::uint8_t>(tone >> 8);
  portWrite(Timer2Port, static_cast<std::uint8_t>(tone & 0xFF));
  portWrite(Timer2Port, high);
  std::uint16_t previous = static_cast<std::uint16_t>(high | (high << 8));
  for (std::uint16_t reload = 0; reload < tone; ++reload) {
    // The timer counts down, so a count higher than the previous one means it has reloaded. The
    // limit on readings ends the wait even when no reload is seen.
    for (int reading = 0; reading < ReadingsPerReload; ++reading) {
      std::uint16_t count = readTimer2();
      bool reloaded = count > previous;
      previous = count;
      if (reloaded) break;
    }
  }
  portWrite(SpeakerPort, static_cast<std::uint8_t>(portRead(SpeakerPort) & ~0x02));
}

void ansiStep(std::uint8_t character) {
  // Cleared at each step, so a plain cursor move stops at the edge; only ESC D and ESC M set it
  // again.
  consoleState.scrollAtEdge = 0;
  switch (ansiState()) {
    case AnsiEscape: escapeStep(character); break;
    case AnsiParameters: parametersStep(character); break;
    default: numberStep(character); break;
  }
}

void ansiExecute(std::uint8_t command) {
  setAnsiState(AnsiGround);
  consoleState.ansiCommand = command;
  // Clearing bit 0x20 folds lower case into upper case, so m and M are the same command. The r
  // command is tested unfolded, so R is shown as unrecognised.
  std::uint8_t letter = static_cast<std::uint8_t>(command & ~0x20);
  int first = consoleState.params[0];
  switch (letter) {
    case 'M': applyAttributes(); return;
    case 'A': moveCursor(-first, 0); return;
    case 'B': moveCursor(first, 0); return;
    case 'C': moveCursor(0, first); return;
    case 'D': moveCursor(0, -first); return;
    case 'S': consoleState.ansiSavedCursor =
                  static_cast<CursorPosition>((outputCursor.row << 8) | outputCursor.column);
              return;
    // Going through clampCursor keeps a position saved under a larger region or window inside the
    // present one.
    case 'U': clampCursor(signedByte(static_cast<std::uint8_t>(consoleState.ansiSavedCursor >> 8)),
                          consoleState.ansiSavedCursor & 0xFF);
              return;
    case 'J': if (eraseDisplay()) return; break;
    default: break;
  }
  if (command == 'r') {
    setScrollRegion();
  } else if (letter == 'K') {
    clearLine();
  } else if (letter == 'H' || letter == 'F') {
    // Positions count from 1 at the window's corner: 3;10 in a window at (0, 0) is row 2, column
    // 9. A 0 gives -1 there and is clamped.
    clampCursor(signedByte(consoleState.window.top) + first - 1,
                consoleState.window.left + consoleState.params[1] - 1);
  } else {
    showUnrecognised(command);
  }
}

}  // namespace zunpak
