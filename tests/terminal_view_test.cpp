// The screen on terminals of real sizes, read back through a small terminal
// model: where the prompt comes after the program, the view of a small
// terminal following the cursor, a resize, signals that end the program,
// and the monochrome adapter's looks.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "support/termscreen.h"
#include "platform/videomemory.h"
#include "platform/keys_testing.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

void writeRaw(int fd, const std::string &bytes) {
  ssize_t ignored = write(fd, bytes.data(), bytes.size());
  (void)ignored;
}

// What a user types: a cleared screen, a coloured line, text at row 5,
// column 10 (as ESC [ 2 J ... ESC [ 5 ; 10 H in a file).
void typedFile(int) {
  setAnsiMode(1);
  screenPrintf("\x1b[2J\x1b[1;33;44mA coloured line\x1b[0m\r\n\x1b[5;10Htext at 5;10");
}

// Output on the first and the last row, the cursor after the last.
void firstAndLastRow(int) {
  setAnsiMode(1);
  screenPrintf("\x1b[2Jtop row\x1b[25;1Hbottom row");
}

// "Far" near the bottom right corner, the cursor after it.
void farCorner(int) {
  setAnsiMode(1);
  screenPrintf("\x1b[2Jtop row\x1b[20;70HFar");
}

struct EndCase {
  const char *name;
  int columns;
  int rows;
  void (*body)(int);
  int promptRow;            // the model's cursor row at the end
  int scrolls;              // lines the terminal had to scroll
  int firstTextRow;         // where the first expected text stands in the end
  const char *firstText;
  int secondTextRow;
  const char *secondText;
  bool notice;              // the end says the terminal is too small
};

const EndCase endCases[] = {
    {"80x25", 80, 25, typedFile, 5, 0, 0, "A coloured line", 4, "         text at 5;10", false},
    {"80x24", 80, 24, typedFile, 5, 0, 0, "A coloured line", 4, "         text at 5;10", false},
    {"120x40", 120, 40, typedFile, 5, 0, 0, "A coloured line", 4, "         text at 5;10", false},
    {"60x15", 60, 15, typedFile, 5, 0, 0, "A coloured line", 4, "         text at 5;10", false},
    // Row 24 holds output: a 26-row terminal keeps row 0, a 25-row one has
    // to scroll it away to give the prompt its line.
    {"80x26 full", 80, 26, firstAndLastRow, 25, 0, 0, "top row", 24, "bottom row", false},
    {"80x25 full", 80, 25, firstAndLastRow, 24, 1, 23, "bottom row", 24, "", false},
    // 24 rows show rows 1-24 (the cursor's); row 0 was never shown.
    {"80x24 full", 80, 24, firstAndLastRow, 23, 2, 21, "bottom row", 22,
     "Terminal smaller than 80 x 25: screen cropped.", true},
    {"60x15 far", 60, 15, farCorner, 14, 2, 12,
     "                                                        Far", 13,
     "Terminal smaller than 80 x 25: screen cropped.", true},
};

}  // namespace

TEST(TerminalView, TheEndLeavesThePromptOnTheLineAfterTheOutput) {
  for (const EndCase &c : endCases) {
    SCOPED_TRACE(c.name);
    PtyPair pty(c.columns, c.rows);
    ASSERT_GE(pty.slave, 0);
    static void (*body)(int);
    static int columns, rows;
    body = c.body;
    columns = c.columns;
    rows = c.rows;
    PtyRun run = runInChild(pty, [](int slave) {
      terminalAttach(slave, columns, rows);
      body(slave);
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    TermScreen screen(c.columns, c.rows);
    screen.feed(run.terminal);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.cursorRow, c.promptRow);
    EXPECT_EQ(screen.cursorColumn, 0);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.pen, TermLook{});
    EXPECT_EQ(screen.scrolls, c.scrolls);
    EXPECT_EQ(screen.rowText(c.firstTextRow), c.firstText);
    EXPECT_EQ(screen.rowText(c.secondTextRow), c.secondText);
    EXPECT_EQ(run.terminal.find("smaller") != std::string::npos, c.notice);
    // From the prompt down, nothing of the screen's black is left.
    for (int row = c.promptRow; row < c.rows; ++row) {
      EXPECT_EQ(screen.rowText(row), "") << row;
      for (int column = 0; column < c.columns; ++column)
        EXPECT_EQ(screen.at(column, row).look, TermLook{}) << column << "," << row;
    }
  }
}

TEST(TerminalView, TheColouredLineKeepsItsColours) {
  PtyPair pty(80, 24);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    terminalAttach(slave, 80, 24);
    typedFile(slave);
  });
  TermScreen screen(80, 24);
  screen.feed(run.terminal);
  TermLook yellowOnBlue;
  yellowOnBlue.foreground = 93;
  yellowOnBlue.background = 44;
  EXPECT_EQ(screen.at(0, 0).look, yellowOnBlue);
  EXPECT_EQ(screen.at(14, 0).look, yellowOnBlue);
  EXPECT_NE(screen.at(15, 0).look, yellowOnBlue);
}

// On 60 x 15 the cursor, wherever output takes it, stands on a cell of the
// terminal that shows the character just written under it.
TEST(TerminalView, ASmallTerminalsViewFollowsTheCursor) {
  PtyPair pty(60, 15);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    terminalAttach(slave, 60, 15);
    const int spots[][2] = {{0, 0}, {78, 24}, {40, 12}, {0, 24}, {79, 0}, {30, 20}, {5, 3}};
    for (const auto &spot : spots) {
      setCursor(static_cast<std::uint16_t>(spot[0]), static_cast<std::uint16_t>(spot[1]));
      screenPrintf("@");
      setCursor(static_cast<std::uint16_t>(spot[0]), static_cast<std::uint16_t>(spot[1]));
      terminalRefresh();
      writeRaw(slave, termMark());
    }
  });
  TermScreen screen(60, 15);
  screen.feed(run.terminal);
  EXPECT_EQ(screen.outside, 0);
  ASSERT_EQ(screen.marks.size(), 7u);
  // Where the cursor stands on the terminal: the view moves only as far as
  // it must.
  const int expected[][2] = {{0, 0}, {58, 14}, {20, 2}, {0, 14}, {59, 0}, {10, 14}, {0, 0}};
  for (std::size_t i = 0; i < screen.marks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(screen.marks[i].cursorVisible);
    EXPECT_EQ(screen.marks[i].glyphAtCursor, "@");
    EXPECT_EQ(screen.marks[i].cursorColumn, expected[i][0]);
    EXPECT_EQ(screen.marks[i].cursorRow, expected[i][1]);
  }
}

namespace {

void setSize(int fd, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(fd, TIOCSWINSZ, &size);
  writeRaw(fd, termSizeMark(columns, rows));
}

// Every row says its number at column 0 and again at column 70.
void numberedRows() {
  for (int row = 0; row < 25; ++row) {
    setCursor(0, static_cast<std::uint16_t>(row));
    screenPrintf("row %02d", row);
    setCursor(70, static_cast<std::uint16_t>(row));
    screenPrintf("end %02d", row);
  }
  setCursor(10, 12);
  terminalRefresh();
}

}  // namespace

TEST(TerminalView, AResizeDrawsTheWholeScreenAgainForTheNewSize) {
  PtyPair pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    terminalAttach(slave);  // the size is asked of the terminal
    numberedRows();
    writeRaw(slave, termMark());
    setSize(slave, 60, 15);
    raise(SIGWINCH);
    terminalRefresh();
    writeRaw(slave, termMark());
    setSize(slave, 100, 30);
    raise(SIGWINCH);
    terminalRefresh();
    writeRaw(slave, termMark());
    raise(SIGWINCH);  // the same size: drawn again all the same
    terminalRefresh();
    writeRaw(slave, termMark());
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  TermScreen screen(80, 25);
  screen.feed(run.terminal);
  EXPECT_EQ(screen.outside, 0);
  EXPECT_EQ(screen.clears, 4);
  ASSERT_EQ(screen.marks.size(), 4u);
  const int widths[] = {80, 60, 100, 100};
  const int heights[] = {25, 15, 30, 30};
  for (std::size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const TermSnapshot &s = screen.marks[m];
    EXPECT_EQ(s.cursorRow, 12);
    EXPECT_EQ(s.cursorColumn, 10);
    int shownRows = heights[m] < 25 ? heights[m] : 25;
    for (int row = 0; row < shownRows; ++row) {
      char expect[81];
      std::snprintf(expect, sizeof expect, "row %02d%64send %02d", row, "", row);
      std::string shown = std::string(expect).substr(0, widths[m] < 80 ? widths[m] : 80);
      shown.erase(shown.find_last_not_of(' ') + 1);
      EXPECT_EQ(s.rows[row], shown);
    }
    for (int row = shownRows; row < heights[m]; ++row) EXPECT_EQ(s.rows[row], "");
  }
}

namespace {

// Output on rows 0-3 in colour, the cursor hidden inside it, then the signal.
int endingSignal = 0;
void drawThenSignal(int slave) {
  rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  terminalAttach(slave, 80, 25);
  setAnsiMode(1);
  screenPrintf("\x1b[2J\x1b[1;37;41mone\r\ntwo\r\nthree\r\nfour\x1b[2;2H");
  setCursorShape(0);
  screenPrintf("");
  raise(endingSignal);
  std::_Exit(3);
}

}  // namespace

TEST(TerminalView, ASignalThatEndsTheProgramLeavesTheTerminalAsTheEndDoes) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(signalNumber);
    PtyPair pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    endingSignal = signalNumber;
    PtyRun run = runInChild(pty, drawThenSignal);
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), signalNumber);
    TermScreen screen(80, 25);
    screen.feed(run.terminal);
    EXPECT_EQ(screen.outside, 0);
    EXPECT_EQ(screen.cursorRow, 4);
    EXPECT_EQ(screen.cursorColumn, 0);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.pen, TermLook{});
    EXPECT_EQ(screen.rowText(3), "four");
  }
}

// Keys read from the terminal put it in raw mode; Ctrl-C's signal gives
// the terminal its mode back and the cursor its place below the output.
// Whichever of the two handlers comes first, both do their part.
TEST(TerminalView, InterruptWhileReadingKeysRestoresTheKeyboardModeToo) {
  for (bool keysFirst : {true, false}) {
    SCOPED_TRACE(keysFirst);
    static bool rawModeFirst;
    rawModeFirst = keysFirst;
    PtyPair pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    std::string slaveName = ptsname(pty.master);
    PtyRun run = runInChild(pty, [](int slave) {
      terminalAttach(slave, 80, 25);
      keysAttach(slave);
      if (rawModeFirst) biosKeyWaiting();  // raw mode from here on
      screenPrintf("panel\r\n\r\n  middle");
      if (!rawModeFirst) biosKeyWaiting();
      setCursor(2, 1);
      screenPrintf("");
      raise(SIGINT);
      std::_Exit(3);
    });
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGINT);
    TermScreen screen(80, 25);
    screen.feed(run.terminal);
    EXPECT_EQ(screen.cursorRow, 3);
    EXPECT_EQ(screen.cursorColumn, 0);
    EXPECT_TRUE(screen.cursorVisible);
    int again = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(again, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(again, &mode), 0);
    close(again);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
  }
}

namespace {

struct MonoCase {
  int attribute;
  bool glyphShown;
  int foreground;
  int background;
  bool underline;
  bool blink;
};

// The monochrome adapter: foreground 1 underlines, 0x70 reverses, the
// intensity bit brightens, bit 7 blinks, and black on black shows nothing
// whatever its intensity and blink bits.
const MonoCase monoCases[] = {
    {0x07, true, 37, 40, false, false}, {0x0F, true, 97, 40, false, false},
    {0x01, true, 37, 40, true, false},  {0x09, true, 97, 40, true, false},
    {0x81, true, 37, 40, true, true},   {0x70, true, 30, 47, false, false},
    {0xF0, true, 30, 47, false, true},  {0x87, true, 37, 40, false, true},
    {0x1E, true, 97, 40, false, false}, {0x4F, true, 97, 40, false, false},
    {0x00, false, 37, 40, false, false}, {0x08, false, 37, 40, false, false},
    {0x80, false, 37, 40, false, false}, {0x88, false, 37, 40, false, false},
};

}  // namespace

TEST(TerminalView, ModeSevenShowsTheMonochromeLooks) {
  PtyPair pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    videoSelectMode(7);
    terminalAttach(slave, 80, 25);
    for (std::size_t i = 0; i < sizeof monoCases / sizeof monoCases[0]; ++i) {
      setRawAttribute(static_cast<std::uint16_t>(monoCases[i].attribute));
      setCursor(static_cast<std::uint16_t>(i), 0);
      screenPrintf("X");
    }
  });
  TermScreen screen(80, 25);
  screen.feed(run.terminal);
  for (std::size_t i = 0; i < sizeof monoCases / sizeof monoCases[0]; ++i) {
    const MonoCase &c = monoCases[i];
    SCOPED_TRACE(c.attribute);
    const TermCell &cell = screen.at(static_cast<int>(i), 0);
    EXPECT_EQ(cell.glyph, c.glyphShown ? "X" : " ");
    EXPECT_EQ(cell.look.foreground, c.foreground);
    EXPECT_EQ(cell.look.background, c.background);
    EXPECT_EQ(cell.look.underline, c.underline);
    EXPECT_EQ(cell.look.blink, c.blink);
  }
}

// The same attributes in colour keep their colours: blue is not underlined.
TEST(TerminalView, ColourModeKeepsTheColours) {
  PtyPair pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    terminalAttach(slave, 80, 25);
    setRawAttribute(0x01);
    screenPrintf("X");
    setRawAttribute(0x00);
    screenPrintf("Y");
  });
  TermScreen screen(80, 25);
  screen.feed(run.terminal);
  EXPECT_EQ(screen.at(0, 0).look.foreground, 34);
  EXPECT_FALSE(screen.at(0, 0).look.underline);
  EXPECT_EQ(screen.at(1, 0).glyph, "Y");
  EXPECT_EQ(screen.at(1, 0).look.foreground, 30);
}

namespace {

bool stopWithKeys = false;

// Output on rows 0-1 with the cursor hidden, Ctrl-Z, and after continuing
// a mark, one more character and the end.
void drawAndStop(int slave) {
  setpgid(0, 0);  // a process group of its own, which a stop signal stops
  terminalAttach(slave, 80, 25);
  if (stopWithKeys) keysAttach(slave);
  setAnsiMode(1);
  screenPrintf("\x1b[2J\x1b[1;36mfirst\r\nsecond");
  if (stopWithKeys) biosKeyWaiting();
  setCursorShape(0);
  screenPrintf("");
  raise(SIGTSTP);
  writeRaw(slave, termMark());
  screenPrintf("!");
}

}  // namespace

// Ctrl-Z hands the shell a tidy terminal; on continuing the screen is
// drawn again whole.
TEST(TerminalView, CtrlZLeavesTheTerminalTidyAndContinuingDrawsItAgain) {
  for (bool withKeys : {false, true}) {
    SCOPED_TRACE(withKeys);
    stopWithKeys = withKeys;
    PtyPair pty(80, 25);
    ASSERT_GE(pty.slave, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pty.master);
      drawAndStop(pty.slave);
      std::exit(0);
    }
    close(pty.slave);
    pty.slave = -1;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status));
    kill(child, SIGCONT);
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = read(pty.master, chunk, sizeof chunk)) > 0;) received.append(chunk, n);
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TermScreen screen(80, 25);
    screen.feed(received);
    EXPECT_EQ(screen.outside, 0);
    ASSERT_EQ(screen.marks.size(), 1u);
    EXPECT_EQ(screen.marks[0].cursorRow, 2);  // what the shell had while stopped
    EXPECT_EQ(screen.marks[0].cursorColumn, 0);
    EXPECT_TRUE(screen.marks[0].cursorVisible);
    EXPECT_EQ(screen.clears, 2);
    EXPECT_EQ(screen.rowText(0), "first");
    EXPECT_EQ(screen.rowText(1), "second!");
    EXPECT_EQ(screen.cursorRow, 2);
  }
}
