// Character output: control characters, wrap and scroll, the bell, and the
// ANSI interpreter with its commands, clamp and scroll region.
#include <gtest/gtest.h>

#include <string>

#include "platform/ports.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "screentest.h"

using namespace zunpak;

namespace {

// Kept as a string of its own so that the escape does not swallow what follows: in "\x1bD" the D
// would be read as another hex digit.
const std::string ESC = "\x1b";

}  // namespace

TEST(Output, EscapeIsAGlyphWhileAnsiIsOff) {
  type(ESC + "[2J");
  EXPECT_EQ(rowText(0, 0, 4), "\x1b[2J ");
  EXPECT_EQ(biosColumn(), 4);
}

// There are no tab stops: the tab takes one cell like the others, so six characters end at column
// 6.
TEST(Output, OtherControlCodesAreGlyphs) {
  type("a\tb\x01\x1a\x7f");
  EXPECT_EQ(rowText(0, 0, 5), "a\tb\x01\x1a\x7f");
  EXPECT_EQ(biosColumn(), 6);
}

// A line feed includes the return to the window's left column, 12, and on the bottom row the
// cursor stays on 14. A carriage return alone keeps the row.
TEST(Output, LineFeedAlwaysReturnsToTheLeftColumn) {
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setCursor(40, 11);
  type("\n");
  EXPECT_EQ(biosColumn(), 12);
  EXPECT_EQ(biosRow(), 12);
  setCursor(40, 14);
  type("\n");
  EXPECT_EQ(biosColumn(), 12);
  EXPECT_EQ(biosRow(), 14);
  setCursor(40, 13);
  type("x\r");
  EXPECT_EQ(biosColumn(), 12);
  EXPECT_EQ(biosRow(), 13);
}

TEST(Output, WrapIsImmediateAndScrollsAtTheBottomRight) {
  // fillRows() gives each row its own letter, A for row 0 to Y for row 24, so the letters show
  // where a row came from after scrolling.
  fillRows(0, 24);
  setCursor(78, 24);
  type("yz");
  // z went into the bottom-right cell and scrolled the screen at once.
  EXPECT_EQ(rowText(23, 76, 79), "YYyz");
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(rowText(0), std::string(80, 'B'));
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 24);
}

TEST(Output, ScrollingMovesOnlyTheWindowsColumns) {
  fillRows(0, 24);
  setWindow(nullFarPointer, 10, 5, 19, 7, 1);
  // The row that scrolls in is blanked with the current attribute, which the check at row 7 relies
  // on.
  setRawAttribute(0x1E);
  setCursor(10, 7);
  type("\n");
  EXPECT_EQ(rowText(5, 9, 20), "FGGGGGGGGGGF");
  EXPECT_EQ(rowText(6, 9, 20), "GHHHHHHHHHHG");
  EXPECT_EQ(rowText(7, 9, 20), "H          H");
  EXPECT_EQ(attrAt(10, 7), 0x1E);
  EXPECT_EQ(rowText(4, 9, 20), "EEEEEEEEEEEE");
  EXPECT_EQ(rowText(8, 9, 20), "IIIIIIIIIIII");
}

// A cursor right of the window stores its cell and wraps to the next row.
TEST(Output, CursorRightOfTheWindowWrapsAfterOneCell) {
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setCursor(75, 11);
  type("ab");
  EXPECT_EQ(charAt(75, 11), 'a');
  EXPECT_EQ(charAt(12, 12), 'b');
  EXPECT_EQ(biosColumn(), 13);
  EXPECT_EQ(biosRow(), 12);
}

TEST(Output, BackspaceErasesAndStopsAtTheRegionTop) {
  fillRows(0, 24);
  setWindow(nullFarPointer, 12, 10, 70, 14, 1);
  setCursor(12, 10);
  type("\b");
  EXPECT_EQ(charAt(12, 10), 'K');
  EXPECT_EQ(biosColumn(), 12);
  EXPECT_EQ(biosRow(), 10);
  // From the left column a backspace goes to the right edge of the row above and blanks that cell,
  // here (70, 11). In the top-left corner before, it neither moved nor erased.
  setCursor(12, 12);
  type("\b");
  EXPECT_EQ(charAt(70, 11), ' ');
  EXPECT_EQ(charAt(69, 11), 'L');
  EXPECT_EQ(biosColumn(), 70);
  EXPECT_EQ(biosRow(), 11);
  type("\b\b");
  EXPECT_EQ(rowText(11, 67, 71), "L   L");
  EXPECT_EQ(biosColumn(), 68);
  // Left of the window counts as its left column.
  setCursor(3, 13);
  type("\b");
  EXPECT_EQ(biosColumn(), 70);
  EXPECT_EQ(biosRow(), 12);
}

// The region's top row and the window's stop a backspace; the other rows
// of the window above an ANSI scroll region behave as any other.
TEST(Ansi, BackspaceAboveTheScrollRegionMovesAndBlanks) {
  struct {
    const char *name;
    int column, row;          // cursor before the backspace
    int endColumn, endRow;    // cursor after it, and the blanked cell
    bool blanks;
  } cases[] = {
      {"left column above the region", 0, 1, 79, 0, true},
      {"left column on the window's top, above the region", 0, 0, 0, 0, false},
      {"left column on the region's top", 0, 2, 0, 2, false},
      {"left column inside the region", 0, 5, 79, 4, true},
      {"mid-row above the region", 5, 0, 4, 0, true},
  };
  setAnsiMode(1);
  type(ESC + "[3;10r");  // region rows 2-9 of the whole-screen window
  for (const auto &c : cases) {
    fillRows(0, 24);
    setCursor(static_cast<std::uint16_t>(c.column), static_cast<std::uint16_t>(c.row));
    // Taken before the backspace: where the cursor must stay, this letter has to survive.
    char before = charAt(c.endColumn, c.endRow);
    type("\b");
    EXPECT_EQ(biosColumn(), c.endColumn) << c.name;
    EXPECT_EQ(biosRow(), c.endRow) << c.name;
    EXPECT_EQ(charAt(c.endColumn, c.endRow), c.blanks ? ' ' : before) << c.name;
  }
}

TEST(Output, BellSoundsTheSpeakerAndEnds) {
  type("\a");
  EXPECT_EQ(speakerSoundings(), 1u);
  EXPECT_FALSE(speakerSounding());
  EXPECT_EQ(portRead(0x61) & 0x03, 0x01);  // speaker data off, gate left on
  EXPECT_EQ(timer2Reload(), 0x0700);
  EXPECT_GT(timer2ReadCount(), 0u);
  // The wait on timer 2 is bounded: at most 1,792 x 25 x 2 = 89,600 reads.
  EXPECT_LE(timer2ReadCount(), 0x0700u * 25 * 2);
  EXPECT_TRUE(cpuInterruptsEnabled());
  EXPECT_EQ(biosColumn(), 0);  // the bell stores no cell
}

// Tone 0 touches neither the speaker nor the timer. The extremes 1 and 0xFFFF must both come back
// from their wait, and only these two are counted.
TEST(Output, BellToneZeroIsSilentAndSmallTonesEnd) {
  setBellTone(0);
  type("\a");
  EXPECT_EQ(speakerSoundings(), 0u);
  EXPECT_EQ(timer2ReadCount(), 0u);
  setBellTone(1);
  type("\a");
  setBellTone(0xFFFF);
  type("\a");
  EXPECT_EQ(speakerSoundings(), 2u);
  EXPECT_EQ(timer2Reload(), 0xFFFF);
}

TEST(Output, DelayCountsDoNotChangeWhatIsShown) {
  setOutputDelay(0);
  type("ab");
  setOutputDelay(500);
  type("c");
  EXPECT_EQ(rowText(0, 0, 2), "abc");
}

// --- The ANSI interpreter ---------------------------------------------------

struct AttributeCase {
  const char *sequence;  // after ESC
  int from;
  int to;
};

// The attribute byte holds the foreground in its low half and the background in its high half,
// with red and blue swapped against the ANSI numbers. [1;33;44m turns 0x07 into 0x0F, 0x0E and
// then 0x1E. An empty parameter counts as 1, so [m brightens instead of resetting. Numbers are
// taken modulo 256: 300 acts as 44.
TEST(Ansi, AttributeCommands) {
  const AttributeCase cases[] = {
      {"[0m", 0x9F, 0x07},     {"[m", 0x07, 0x0F},       {"[1;33;44m", 0x07, 0x1E},
      {"[7m", 0x0F, 0x78},     {"[5m", 0x07, 0x87},      {"[2m", 0x0F, 0x07},
      {"[8m", 0x5E, 0x00},     {"[4m", 0x07, 0x01},      {"[31;47m", 0x07, 0x74},
      {"[M", 0x07, 0x0F},      {"[3m", 0x42, 0x42},      {"[49m", 0x42, 0x42},
      {"[50m", 0x42, 0x42},    {"[255m", 0x42, 0x42},    {"[300m", 0x07, 0x17},
      {"[0;1;5m", 0x70, 0x8F}, {"[;m", 0x07, 0x0F},      {"[44;0m", 0x4F, 0x07},
      {"[256m", 0x4F, 0x07},   // 256 is 0 modulo 256
  };
  for (const AttributeCase &c : cases) {
    setAnsiMode(1);
    // Set after setAnsiMode(1), because switching on brings back the interpreter's own attribute
    // and would drop this one.
    setRawAttribute(static_cast<std::uint16_t>(c.from));
    type(ESC + c.sequence);
    EXPECT_EQ(consoleState.currentAttribute, c.to) << c.sequence;
    EXPECT_EQ(biosColumn(), 0) << c.sequence;
  }
}

TEST(Ansi, ColouredTextCarriesTheAttribute) {
  setAnsiMode(1);
  type(ESC + "[1;33;44mHi" + ESC + "[0m!");
  EXPECT_EQ(cellAt(0, 0), 0x1E00 | 'H');
  EXPECT_EQ(cellAt(1, 0), 0x1E00 | 'i');
  EXPECT_EQ(cellAt(2, 0), 0x0700 | '!');
}

struct MoveCase {
  const char *sequence;  // after ESC
  // Screen positions from 0, while the sequences count from 1 inside the window: [5;10H is row 10
  // + 4 = 14 and column 12 + 9 = 21.
  int column, row;       // start
  int toColumn, toRow;
};

// In a window of columns 12-70 and rows 10-14.
TEST(Ansi, CursorCommandsClampToTheWindow) {
  const MoveCase cases[] = {
      {"[5;10H", 40, 12, 21, 14}, {"[9;99H", 40, 12, 70, 14}, {"[H", 40, 12, 12, 10},
      {"[;5H", 40, 12, 16, 10},   {"[2;3f", 40, 12, 14, 11},  {"[0;0H", 40, 12, 12, 10},
      {"[255D", 40, 12, 12, 12},  {"[255B", 40, 11, 40, 14},  {"[A", 40, 12, 40, 11},
      {"[3A", 40, 12, 40, 10},    {"[B", 40, 12, 40, 13},     {"[C", 40, 12, 41, 12},
      {"[300C", 20, 12, 64, 12},  {"[300C", 40, 12, 70, 12},  {"[D", 40, 12, 39, 12},
      {"[0C", 40, 12, 40, 12},    {"[a", 40, 12, 40, 11},     {"[5d", 40, 12, 35, 12},
      {"[K", 40, 12, 40, 12},     {"[2;3;4;5H", 40, 12, 14, 11},
  };
  // Modulo 256, 300 becomes 44: column 20 goes to 64, while 40 + 44 = 84 is held at 70. In H an
  // empty or zero number counts as 1, but [0C moves by nothing. Lower-case a and d act as A and D.
  for (const MoveCase &c : cases) {
    setWindow(nullFarPointer, 12, 10, 70, 14, 0);
    setAnsiMode(1);
    setCursor(static_cast<std::uint16_t>(c.column), static_cast<std::uint16_t>(c.row));
    type(ESC + c.sequence);
    EXPECT_EQ(biosColumn(), c.toColumn) << c.sequence;
    EXPECT_EQ(biosRow(), c.toRow) << c.sequence;
  }
}

TEST(Ansi, SaveAndRestoreCursorIsClamped) {
  setAnsiMode(1);
  setCursor(60, 20);
  type(ESC + "[s" + ESC + "[5;5H" + "ab");
  EXPECT_EQ(charAt(4, 4), 'a');
  type(ESC + "[u");
  EXPECT_EQ(biosColumn(), 60);
  EXPECT_EQ(biosRow(), 20);
  // The saved position (60, 20) lies outside this smaller window, so restoring ends at its corner
  // (50, 14). Upper-case U works as u does.
  setWindow(nullFarPointer, 12, 10, 50, 14, 0);
  type(ESC + "[U");
  EXPECT_EQ(biosColumn(), 50);
  EXPECT_EQ(biosRow(), 14);
}

TEST(Ansi, EraseDisplayVariants) {
  fillRows(0, 24);
  setAnsiMode(1);
  setCursor(40, 20);
  // Neither [1J nor [;J erases. ESC, the bracket and the final letter appear as glyphs while the
  // parameters vanish, so each takes three cells: 40 to 42, then 43 to 45.
  type(ESC + "[1J");
  EXPECT_EQ(rowText(20, 38, 44), "UU\x1b[JUU");
  type(ESC + "[;J");
  EXPECT_EQ(rowText(20, 43, 47), "\x1b[JUU");
  setCursor(40, 22);
  type(ESC + "[J");
  EXPECT_EQ(rowText(22, 38, 41), "WW  ");
  EXPECT_EQ(rowText(23), std::string(80, ' '));
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  EXPECT_EQ(rowText(21), std::string(80, 'V'));
  EXPECT_EQ(biosColumn(), 40);
  setCursor(10, 21);
  type(ESC + "[0J");
  EXPECT_EQ(rowText(21, 8, 11), "VV  ");
  setCursor(30, 5);
  // Unlike [J and [0J, which erase from the cursor on and leave it in place, this clears the
  // screen and sends the cursor home.
  type(ESC + "[2J");
  for (int row = 0; row < 25; ++row) EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 0);
}

TEST(Ansi, EraseLineIgnoresItsParameters) {
  fillRows(0, 24);
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setAnsiMode(1);
  setCursor(60, 12);
  // Despite the 2 only the part from the cursor to the window's right edge is erased: columns 60
  // to 70, eleven cells.
  type(ESC + "[2K");
  EXPECT_EQ(rowText(12, 58, 72), "MM           MM");
  EXPECT_EQ(biosColumn(), 60);
}

TEST(Ansi, IndexScrollsAtTheBottomOnly) {
  fillRows(0, 24);
  setAnsiMode(1);
  setCursor(40, 10);
  type(ESC + "D");
  EXPECT_EQ(biosColumn(), 40);
  EXPECT_EQ(biosRow(), 11);
  EXPECT_EQ(rowText(0), std::string(80, 'A'));
  // On the bottom row the index scrolls and also takes the cursor to the left column; elsewhere it
  // keeps its column.
  setCursor(40, 24);
  type(ESC + "D");
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 24);
  EXPECT_EQ(rowText(0), std::string(80, 'B'));
  EXPECT_EQ(rowText(24), std::string(80, ' '));
  // A plain cursor-down at the bottom does not scroll.
  type(ESC + "[B");
  EXPECT_EQ(rowText(0), std::string(80, 'B'));
}

TEST(Ansi, ReverseIndexScrollsTheRegionDown) {
  fillRows(0, 24);
  setAnsiMode(1);
  // Region rows 2 to 9. On row 2 the reverse index pushes the region down: C moves to row 3, J
  // drops out at row 9, and rows 1 and 10 stay. Below the region's top it only moves the cursor
  // up.
  type(ESC + "[3;10r");
  setCursor(40, 2);
  type(ESC + "M");
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 2);
  EXPECT_EQ(rowText(1), std::string(80, 'B'));
  EXPECT_EQ(rowText(2), std::string(80, ' '));
  EXPECT_EQ(rowText(3), std::string(80, 'C'));
  EXPECT_EQ(rowText(9), std::string(80, 'I'));
  EXPECT_EQ(rowText(10), std::string(80, 'K'));
  setCursor(40, 5);
  type(ESC + "M");
  EXPECT_EQ(biosColumn(), 40);
  EXPECT_EQ(biosRow(), 4);
}

TEST(Ansi, ScrollRegionCommand) {
  struct Case {
    const char *sequence;
    int top, bottom;
  } cases[] = {
      {"[3;10r", 2, 9}, {"[10;3r", 0, 24}, {"[0;5r", 0, 24}, {"[5;0r", 0, 24},
      {"[r", 0, 0},     {"[1;26r", 0, 24}, {"[1;25r", 0, 24}, {"[7;7r", 6, 6},
  };
  for (const Case &c : cases) {
    // Reset by hand so that a refused command shows as 0 to 24. Refused are a top below the
    // bottom, a zero and a row past the screen; [r counts as 1;1 and leaves a region of one row.
    // The cursor stays where it was.
    consoleState.regionTop = 0;
    consoleState.regionBottom = 24;
    setAnsiMode(1);
    setCursor(5, 5);
    type(ESC + c.sequence);
    EXPECT_EQ(consoleState.regionTop, c.top) << c.sequence;
    EXPECT_EQ(consoleState.regionBottom, c.bottom) << c.sequence;
    EXPECT_EQ(biosColumn(), 5) << c.sequence;
  }
  // Only the lower-case r is a command; this one shows its glyphs.
  type(ESC + "[R");
  EXPECT_EQ(rowText(5, 5, 7), "\x1b[R");
}

TEST(Ansi, ScrollRegionIsRelativeToTheWindow) {
  setWindow(nullFarPointer, 0, 10, 79, 20, 1);
  setAnsiMode(1);
  type(ESC + "[2;4r");
  EXPECT_EQ(consoleState.regionTop, 11);
  EXPECT_EQ(consoleState.regionBottom, 13);
  type(ESC + "[1;12r");  // row 21 is below the window
  EXPECT_EQ(consoleState.regionBottom, 13);
}

TEST(Ansi, ScrollRegionConfinesLineFeeds) {
  fillRows(0, 24);
  setAnsiMode(1);
  // Region rows 4 to 6, with the cursor on the last: the line feed scrolls these three only, and x
  // lands in the fresh row 6.
  type(ESC + "[5;7r");
  setCursor(10, 6);
  type("\nx");
  EXPECT_EQ(rowText(3), std::string(80, 'D'));
  EXPECT_EQ(rowText(4), std::string(80, 'F'));
  EXPECT_EQ(rowText(5), std::string(80, 'G'));
  EXPECT_EQ(rowText(6, 0, 1), "x ");
  EXPECT_EQ(rowText(7), std::string(80, 'H'));
}

TEST(Ansi, UnrecognisedSequencesShowTheirGlyphs) {
  setAnsiMode(1);
  // The second of two ESCs shows the first as a glyph and starts a sequence itself, so [1m still
  // takes effect and A is bright. For the unknown z the parameters 12;3 are dropped, and ESC, the
  // bracket and z fill columns 4 to 6.
  type(ESC + "x" + ESC + ESC + "[1mA" + ESC + "[12;3z" + ESC + "\n");
  EXPECT_EQ(rowText(0, 0, 5), "\x1bx\x1b" "A\x1b[");
  EXPECT_EQ(cellAt(3, 0), 0x0F00 | 'A');
  EXPECT_EQ(charAt(6, 0), 'z');
  // ESC then a line feed: the ESC glyph, then the line feed acts.
  EXPECT_EQ(charAt(7, 0), 0x1b);
  EXPECT_EQ(biosColumn(), 0);
  EXPECT_EQ(biosRow(), 1);
}

TEST(Ansi, SequenceSurvivesSwitchingOffAndOn) {
  setAnsiMode(1);
  type(ESC + "[1");
  // Switching off keeps the half-read sequence: the 1 from before and the 44 after it together
  // turn 0x07 into 0x1F.
  setAnsiMode(0);
  setAnsiMode(1);
  type(";44mX");
  EXPECT_EQ(cellAt(0, 0), 0x1F00 | 'X');
}

TEST(Ansi, SequenceSplitBetweenPrintCalls) {
  setAnsiMode(1);
  // The call ends inside a number; the 3 is kept and the next call's 1 makes it 31, red, which is
  // 4 in the attribute.
  screenPrintf("\x1b[3");
  screenPrintf("1mR");
  EXPECT_EQ(cellAt(0, 0), 0x0400 | 'R');
}

TEST(Ansi, AttributeSetWhileOffIsDroppedWhenSwitchedOn) {
  setAnsiMode(1);
  type(ESC + "[32m");
  setAnsiMode(0);
  EXPECT_EQ(consoleState.currentAttribute, 0x02);
  // Goes only into the current attribute; the interpreter keeps its own 0x02, which returns when
  // it is switched on.
  setRawAttribute(0x4F);
  setAnsiMode(1);
  EXPECT_EQ(consoleState.currentAttribute, 0x02);
}

TEST(Ansi, SwitchingOnKeepsTheRegionInsideTheWindow) {
  setWindow(nullFarPointer, 0, 5, 79, 15, 1);
  setAnsiMode(1);
  EXPECT_EQ(consoleState.regionTop, 5);
  EXPECT_EQ(consoleState.regionBottom, 15);
}

// More parameters than the array holds: the first twenty count, the rest
// are read and dropped, and nothing beyond the array is touched.
TEST(Ansi, ManyParametersStayInsideTheArray) {
  setAnsiMode(1);
  // 44 and nineteen 1s fill the twenty places and give 0x1F. Were the later ones obeyed, 5, 31 and
  // 47 would turn it into blinking red on white.
  std::string sequence = ESC + "[44";
  for (int i = 0; i < 19; ++i) sequence += ";1";
  for (int i = 0; i < 40; ++i) sequence += ";5;31;47";
  type(sequence + "mZ");
  EXPECT_EQ(consoleState.paramCount, 20);
  EXPECT_EQ(cellAt(0, 0), 0x1F00 | 'Z');
  // 70,000 separators are more than a 16-bit count can hold. The command still ends properly: H
  // goes home and q replaces the Z there.
  type(ESC + "[" + std::string(70000, ';') + "Hq");
  EXPECT_EQ(charAt(0, 0), 'q');
}

// The other eighteen parameters keep what earlier sequences left in them.
TEST(Ansi, LaterParametersKeepEarlierValues) {
  setAnsiMode(1);
  type(ESC + "[0;0;44m");
  // Removes the blue background just set, so the one seen at the end can come only from the 44
  // kept in the third parameter, which the next sequence leaves empty.
  setRawAttribute(0x07);
  type(ESC + "[1;1;;m");
  EXPECT_EQ(consoleState.currentAttribute, 0x1F);
}
