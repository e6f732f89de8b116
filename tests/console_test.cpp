// Screen state: video memory, windows and buffers, the cursor and its
// tracking, attributes, cursor shapes and clearing.
#include <gtest/gtest.h>

#include <vector>

#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "screentest.h"
#include "platform/videomemory.h"

using namespace zunpak;

// Drives the console through its public calls and checks the result in up to three places: the
// cells in video memory or a buffer, the BIOS cursor position, and the fields of consoleState.
// Where a test needs a window it sets that first, then the cursor, then prints or clears, since
// each step works on the state the last one left. Rows prepared by fillRows hold one letter each,
// A for row 0, B for row 1 and so on, so a cell that was wrongly touched or spared shows at once.
TEST(VideoMemory, ColourModesUseB800AndOtherIsB000) {
  videoSelectMode(3);
  EXPECT_EQ(videoMemory().segment, 0xB800);
  EXPECT_EQ(videoMemory().offset, 0);
  EXPECT_EQ(otherVideoMemory().segment, 0xB000);
}

TEST(VideoMemory, ModeSevenUsesB000AndIsAskedOnce) {
  videoSelectMode(7);
  EXPECT_EQ(videoMemory().segment, 0xB000);
  EXPECT_EQ(otherVideoMemory().segment, 0xB800);
  // A later mode change is not seen by videoMemory, but otherVideoMemory
  // asks every time.
  videoSelectMode(3);
  EXPECT_EQ(videoMemory().segment, 0xB000);
  // Both calls now name the same segment: the first kept its answer from mode 7, the second
  // answered for mode 3.
  EXPECT_EQ(otherVideoMemory().segment, 0xB000);
}

TEST(VideoMemory, MonochromeOutputLandsInB000) {
  videoSelectMode(7);
  screenPrintf("Mono");
  EXPECT_EQ(videoCell(0xB000, 0, 0), 0x0700 | 'M');
  // 0x0720 is a space in attribute 07, so the segment not in use has stayed blank.
  EXPECT_EQ(videoCell(0xB800, 0, 0), 0x0720);
}

TEST(Window, ConfinesOutputWithoutScrollingAndRestores) {
  fillRows(9, 15);
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setCursor(12, 10);
  for (int i = 0; i < 7; ++i) screenPrintf("line %d\n", i);
  EXPECT_EQ(rowText(10, 12, 17), "line 0");
  EXPECT_EQ(rowText(13, 12, 17), "line 3");
  // Row 14 is written over again and again: the last line stands there.
  EXPECT_EQ(rowText(14, 12, 17), "line 6");
  EXPECT_EQ(rowText(9), std::string(80, 'J'));
  EXPECT_EQ(rowText(15), std::string(80, 'P'));
  EXPECT_EQ(charAt(11, 12), 'M');
  EXPECT_EQ(charAt(71, 12), 'M');
  EXPECT_EQ(biosColumn(), 12);
  EXPECT_EQ(biosRow(), 14);

  restoreWindow();
  const ScreenWindow &w = consoleState.window;
  EXPECT_TRUE(isNullFar(w.buffer));
  EXPECT_EQ(w.left, 0);
  EXPECT_EQ(w.top, 0);
  EXPECT_EQ(w.right, 79);
  EXPECT_EQ(w.bottom, 24);
  EXPECT_EQ(w.scroll, 1);
}

TEST(Window, BufferReceivesCellsWhileTheHardwareCursorMoves) {
  std::vector<std::uint8_t> buffer(80 * 25 * 2, 0);
  setWindow(farBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0, 0, 79, 24, 1);
  setCursor(5, 3);
  screenPrintf("Hi");
  // Two bytes per cell, character first and then attribute: (3 * 80 + 5) * 2 = 490, so 'H' is at
  // 490, its attribute at 491 and 'i' at 492.
  std::size_t at = (3 * 80 + 5) * 2;
  EXPECT_EQ(buffer[at], 'H');
  EXPECT_EQ(buffer[at + 1], 0x07);
  EXPECT_EQ(buffer[at + 2], 'i');
  EXPECT_EQ(charAt(5, 3), ' ');
  EXPECT_EQ(biosColumn(), 7);
  EXPECT_EQ(biosRow(), 3);
}

// A buffer smaller than the window: nothing lands outside it, whatever is
// drawn or scrolled (the sanitizer build catches a stray store).
TEST(Window, SmallBufferIsNeverWrittenOutside) {
  // Room for rows 0 to 3 only, 640 bytes, under a window of 25 rows. "four" belongs on row 4,
  // whose first byte would be 640, just past the end.
  std::vector<std::uint8_t> buffer(4 * 80 * 2, 0);
  setWindow(farBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0, 0, 79, 24, 1);
  setCursor(0, 2);
  screenPrintf("two\nthree\nfour\n");
  EXPECT_EQ(buffer[2 * 160], 't');
  EXPECT_EQ(buffer[3 * 160], 't');
  screenPrintf("\f");
  EXPECT_EQ(buffer[2 * 160], ' ');
  for (int i = 0; i < 30; ++i) screenPrintf("%s\n", "scrolling through the whole window");
  setCursor(250, 250);
  screenPrintf("far away");
  clearToEndOfLine();
}

// Cursor positions and windows beyond the screen stay inside video memory.
TEST(Window, OffscreenPositionsStayInsideTheSegment) {
  setWindow(nullFarPointer, 0, 0, 255, 255, 1);
  setCursor(255, 255);
  screenPrintf("%s", std::string(600, 'x').c_str());
  setAnsiMode(1);
  screenPrintf("\x1b[2J\x1b[255;255H\x1b[K\x1b[J");
  // There is no result to compare; the test passes if the calls above return without a stray
  // store.
  SUCCEED();
}

TEST(Cursor, SetAndRestoreRememberOnePosition) {
  setCursor(10, 5);
  setCursor(20, 6);
  setCursor(30, 7);
  // Only the position before the last setCursor is remembered, so this goes back to 20, 6 and
  // cannot reach 10, 5.
  restoreCursor();
  EXPECT_EQ(cursorColumn(), 20);
  EXPECT_EQ(cursorRow(), 6);
  // Not clamped to the window.
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setCursor(2, 20);
  EXPECT_EQ(cursorColumn(), 2);
  EXPECT_EQ(cursorRow(), 20);
}

TEST(Cursor, TrackingOffKeepsAPrivatePosition) {
  setCursor(1, 1);
  std::uint32_t moves = cursorMoveCount();
  setCursorTracking(0);
  setCursor(5, 3);
  EXPECT_EQ(biosColumn(), 1);
  EXPECT_EQ(biosRow(), 1);
  EXPECT_EQ(cursorColumn(), 5);
  EXPECT_EQ(cursorRow(), 3);
  // Output advances the private column from 5 to 7 while the hardware cursor stays at 1, 1.
  // Turning tracking on again then moves the hardware once, straight to the final position.
  screenPrintf("ab");
  EXPECT_EQ(charAt(5, 3), 'a');
  EXPECT_EQ(cursorMoveCount(), moves);
  setCursorTracking(1);
  EXPECT_EQ(biosColumn(), 7);
  EXPECT_EQ(biosRow(), 3);
  EXPECT_EQ(cursorMoveCount(), moves + 1);
}

TEST(Cursor, TrackingOffAndOnWithoutMovingLeavesTheHardwareAlone) {
  setCursor(9, 9);
  std::uint32_t moves = cursorMoveCount();
  setCursorTracking(0);
  setCursorTracking(0);
  setCursorTracking(1);
  setCursorTracking(1);
  EXPECT_EQ(cursorMoveCount(), moves);
  // Any nonzero argument means on.
  setCursorTracking(0);
  setCursor(3, 4);
  setCursorTracking(2);
  EXPECT_EQ(biosColumn(), 3);
  EXPECT_EQ(consoleState.cursorTracking, 1);
}

// With a colour display attributes pass unchanged. Otherwise the pairs show a coloured background
// dropped and a bright foreground turned into 0x0F, with the blink bit kept: 0xCE gives 0x8F.
// Background 7 with foreground 4 becomes 0x70, and there the top bit goes too, as 0xF4 shows.
TEST(Attribute, MonochromeFolding) {
  struct Case {
    int in, out;
  } cases[] = {{0x4F, 0x0F}, {0x1E, 0x0F}, {0x74, 0x70}, {0xF4, 0x70}, {0xCE, 0x8F},
               {0x07, 0x07}, {0x00, 0x07}, {0x70, 0x70}};
  for (const Case &c : cases) {
    colourDisplay = 1;
    EXPECT_EQ(mapAttribute(c.in), c.in);
    colourDisplay = 0;
    EXPECT_EQ(mapAttribute(c.in), c.out) << std::hex << c.in;
  }
  // colourDisplay is still 0 from the loop, so this call folds the value, while setRawAttribute
  // stores it as given.
  setTextAttribute(0x4F);
  EXPECT_EQ(consoleState.currentAttribute, 0x0F);
  setRawAttribute(0x4F);
  EXPECT_EQ(consoleState.currentAttribute, 0x4F);
}

TEST(CursorShape, ScanLinesByDisplay) {
  EXPECT_EQ(cursorShape(), 1);
  setCursorShape(0);
  // Bit 0x20 in the start line is what hides a VGA-style text cursor.
  EXPECT_EQ(cursorStartLine(), 0x20);
  setCursorShape(2);
  EXPECT_EQ(cursorStartLine(), 4);
  EXPECT_EQ(cursorEndLine(), 7);
  videoSelectMode(7);
  // The same shape number is set again after the mode change because its scan lines depend on the
  // display: 4 to 7 before, 6 to 12 now.
  setCursorShape(2);
  EXPECT_EQ(cursorStartLine(), 6);
  EXPECT_EQ(cursorEndLine(), 12);
  setCursorShape(1);
  EXPECT_EQ(cursorStartLine(), 11);
  EXPECT_EQ(cursorEndLine(), 12);
  // Numbers beyond the table are remembered but program nothing.
  setCursorShape(7);
  EXPECT_EQ(cursorShape(), 7);
  EXPECT_EQ(cursorStartLine(), 11);
}

TEST(CursorShape, HistoryGoesBackNineShapes) {
  setCursorShape(0);
  setCursorShape(2);
  restoreCursorShape();
  EXPECT_EQ(cursorShape(), 0);
  EXPECT_EQ(cursorStartLine(), 0x20);
  restoreCursorShape();
  EXPECT_EQ(cursorShape(), 1);
  EXPECT_EQ(cursorStartLine(), 6);

  // Eleven pushes: the history holds the last ten, and once used up the
  // oldest stays.
  for (int i = 0; i < 11; ++i) setCursorShape(static_cast<std::uint16_t>(i));
  std::vector<int> seen;
  for (int i = 0; i < 11; ++i) {
    restoreCursorShape();
    seen.push_back(cursorShape());
  }
  // After the pushes the ten entries are shapes 10 down to 1, the current one included, and shape
  // 0 has dropped out. Nine restores walk from 9 to 1; the last two find nothing older and give 1
  // again.
  EXPECT_EQ(seen, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 1}));
}

TEST(Clear, EndOfLineFromTheRightColumnBlanksOneCell) {
  fillRows(0, 3);
  setWindow(nullFarPointer, 10, 0, 20, 24, 1);
  setCursor(20, 2);
  setRawAttribute(0x1E);
  clearToEndOfLine();
  // Column 20 is the window's right edge and is blanked; column 21 lies outside and keeps its
  // letter.
  EXPECT_EQ(rowText(2, 19, 21), "C C");
  EXPECT_EQ(attrAt(20, 2), 0x1E);
  EXPECT_EQ(biosColumn(), 20);
  setCursor(15, 1);
  clearToEndOfLine();
  // Columns 15 to 20 are blanked, both ends included, which makes six spaces.
  EXPECT_EQ(rowText(1, 14, 21), "B      B");
  // Right of the window: nothing to blank.
  setCursor(30, 3);
  clearToEndOfLine();
  EXPECT_EQ(rowText(3), std::string(80, 'D'));
}

TEST(Clear, RegionFollowsAnsiOnlyWhileItIsOn) {
  fillRows(0, 24);
  consoleState.regionTop = 2;
  consoleState.regionBottom = 20;
  // With ANSI off the stored region 2 to 20 is ignored and the window's own rows are used.
  effectiveRegion();
  EXPECT_EQ(consoleState.effectiveTop, 0);
  EXPECT_EQ(consoleState.effectiveBottom, 24);
  setAnsiMode(1);
  setCursor(40, 12);
  screenPrintf("\f");
  EXPECT_EQ(rowText(1), std::string(80, 'B'));
  EXPECT_EQ(rowText(2), std::string(80, ' '));
  EXPECT_EQ(rowText(20), std::string(80, ' '));
  EXPECT_EQ(rowText(21), std::string(80, 'V'));
  EXPECT_EQ(biosColumn(), 0);
  // The cursor goes home to the top of the region, row 2, not to the top of the window.
  EXPECT_EQ(biosRow(), 2);
}

TEST(Clear, FormFeedWithAnsiOffClearsTheWholeWindow) {
  fillRows(0, 24);
  consoleState.regionTop = 2;
  consoleState.regionBottom = 20;
  setWindow(nullFarPointer, 5, 1, 9, 3, 1);
  setCursor(7, 2);
  screenPrintf("\f");
  EXPECT_EQ(rowText(0, 4, 10), "AAAAAAA");
  // Row 1 lies above the stored region and is cleared all the same, but only in the window's
  // columns 5 to 9.
  EXPECT_EQ(rowText(1, 4, 10), "B     B");
  EXPECT_EQ(rowText(3, 4, 10), "D     D");
  EXPECT_EQ(rowText(4, 4, 10), "EEEEEEE");
  EXPECT_EQ(biosColumn(), 5);
  EXPECT_EQ(biosRow(), 1);
}

// Windows turned inside out, reaching past column 79, or missing the ANSI
// region: output, scrolling and clearing go on inside video memory.
TEST(Window, DegenerateWindowsStayInsideVideoMemory) {
  struct Case {
    int left, top, right, bottom;
  } cases[] = {{50, 20, 10, 5}, {0, 0, 120, 24}, {70, 3, 79, 3}, {0, 200, 79, 250}};
  // The literal is split after \x1b because D is a hex digit and would otherwise be read as part
  // of the escape. The sequence 5;5r asks for a region of one row, which the window at row 3 does
  // not contain.
  std::string text = "text\n\b\b\f\x1b[2J\x1b[5;5r\x1b" "D\x1b" "M\x1b[J\x1b[K\x1b[99;99H\tmore\n";
  for (const Case &c : cases) {
    setWindow(nullFarPointer, static_cast<std::uint16_t>(c.left), static_cast<std::uint16_t>(c.top),
              static_cast<std::uint16_t>(c.right), static_cast<std::uint16_t>(c.bottom), 1);
    setAnsiMode(1);
    setCursor(static_cast<std::uint16_t>(c.left), static_cast<std::uint16_t>(c.top));
    // Forty passes push the output past the bottom edge many times; the second loop repeats them
    // with ANSI off, so the same bytes take the other path.
    for (int i = 0; i < 40; ++i) type(text);
    clearToEndOfLine();
    setAnsiMode(0);
    for (int i = 0; i < 40; ++i) type(text);
  }
  // A window past column 79 runs on into the next row of the screen.
  setWindow(nullFarPointer, 0, 0, 85, 24, 1);
  setCursor(78, 2);
  type("abcdefgh");
  EXPECT_EQ(rowText(2, 78, 79), "ab");
  // Columns 80 to 85 of row 2 fall on columns 0 to 5 of row 3. After 'h' in column 85 the line
  // wraps, which leaves the cursor at column 0 of row 3, on top of the 'c'.
  EXPECT_EQ(rowText(3, 0, 5), "cdefgh");
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 3);
}
