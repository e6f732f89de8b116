// The fatal-error handler: the alert box, the report on the screen and in
// CATASTRO.TXT, the exits 90 and 80, and the resumptions with 49 and 70.
// Every test runs in a scratch folder, so the log lands there.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "msg/msgcurrent.h"
#include "msg/msgfile.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "support/alert.h"
#include "support/fatal.h"
#include "testdirs.h"
#include "platform/videomemory.h"
#include "platform/keys_testing.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

using testing::ExitedWithCode;
using testing::HasSubstr;

const std::uint16_t kSegment = 0xB800;
const ClockReading kClock = {1995, 3, 1, 3, 14, 5, 7, 0};
const char kStamp[] = "01-MAR-95 14:05:06";

// The text of screen row `row`, columns `from` through `to`.
std::string screenText(int row, int from = 12, int to = 70) {
  std::string text;
  for (int x = from; x <= to; ++x) text += static_cast<char>(videoCell(kSegment, x, row) & 0xFF);
  return text;
}

std::uint8_t attributeAt(int column, int row) {
  return static_cast<std::uint8_t>(videoCell(kSegment, column, row) >> 8);
}

// `text` padded with spaces to the alert window's 59 columns.
std::string windowLine(const std::string &text) { return text + std::string(59 - text.size(), ' '); }

pid_t testProcess = 0;

// The screen, the cursor and a few counters as a death test's child ends,
// written to ending.txt in the scratch folder for the test to read.
void recordEnding() {
  if (getpid() == testProcess) return;
  std::FILE *f = std::fopen("ending.txt", "wb");
  if (f == nullptr) return;
  for (int y = 0; y < 25; ++y) {
    std::string row = screenText(y, 0, 79);
    std::fwrite(row.data(), 1, row.size(), f);
    std::fputc('\n', f);
  }
  std::fprintf(f, "cursor %u %u\nwaits %u\nkeys %u\ndepth %d\ntracking %u\nattribute %02X\n",
               cursorColumn(), cursorRow(), clockWaitCount(), keysReadCount(), fatalDepth,
               consoleState.cursorTracking, consoleState.currentAttribute);
  std::fclose(f);
}

int hookCalls = 0;
std::string hookName;
std::string logAtHook;
std::string waitingTextAtHook;

void countingHook(const char *name) {
  ++hookCalls;
  hookName = name;
  logAtHook = readFile("CATASTRO.TXT");
  waitingTextAtHook = screenText(12, 28, 47);
}

void fatalHook(const char *) { fatalStop("HOOK FAILED %d", 7); }

class FatalHandler : public testing::Test {
 protected:
  void SetUp() override {
    char *cwd = getcwd(nullptr, 0);
    savedDirectory = cwd;
    std::free(cwd);
    ASSERT_EQ(chdir(scratch.root.c_str()), 0);
    clockSetForTest(&kClock);
    clockSkipWaits(true);
    keysFeedBytes("", 0);
    terminalAttach(-1);  // standard error shows no screen: plain lines go there
    testProcess = getpid();
    std::atexit(recordEnding);
  }
  void TearDown() override { ASSERT_EQ(chdir(savedDirectory.c_str()), 0); }

  std::string log() const { return readFile(scratch.path("CATASTRO.TXT")); }
  std::string ending() const { return readFile(scratch.path("ending.txt")); }
  std::string endingRow(int row) const { return ending().substr(row * 81 + 12, 59); }

  TempDir scratch;
  std::string savedDirectory;
};

TEST_F(FatalHandler, FatalStopWithoutRecoveryExitsWith90) {
  EXPECT_EXIT(fatalStop("CANNOT FIND \"%s\"", "A.MSG"), ExitedWithCode(90),
              "01-MAR-95 14:05:06 CANNOT FIND \"A.MSG\"\n"
              "Unexpected exit, no recovery method supplied...\n");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 CANNOT FIND \"A.MSG\"\r\n");
  EXPECT_EQ(endingRow(10), windowLine(kStamp));
  EXPECT_EQ(endingRow(11), windowLine("CANNOT FIND \"A.MSG\""));
  EXPECT_EQ(endingRow(12), windowLine(""));  // "One moment please..." blanked
  EXPECT_EQ(endingRow(13), windowLine(""));
  EXPECT_EQ(endingRow(14), windowLine("Unexpected exit, no recovery method supplied..."));
  EXPECT_THAT(ending(), HasSubstr("cursor 0 23\nwaits 17\nkeys 0\ndepth 1\n"));
  // The log grows by one record per stop, and is never truncated.
  EXPECT_EXIT(fatalStop("AGAIN"), ExitedWithCode(90), "AGAIN");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 CANNOT FIND \"A.MSG\"\r\n"
                   "\r\n01-MAR-95 14:05:06 AGAIN\r\n");
}

TEST_F(FatalHandler, FatalStopResumesWith70AfterTheWholeReport) {
  fatalLogHook = countingHook;
  setWindow(nullFarPointer, 0, 0, 79, 24, 1);
  setCursorShape(2);
  volatile int resumed = -1;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("BAD %d OF %s", 3, "SEVEN");
    default:
      resumed = 70;
      break;
  }
  ASSERT_EQ(resumed, 70);
  EXPECT_EQ(fatalDepth, 1);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(hookName, "CATASTRO.TXT");
  EXPECT_EQ(logAtHook, "\r\n01-MAR-95 14:05:06 BAD 3 OF SEVEN\r\n");  // written before the hook
  EXPECT_EQ(waitingTextAtHook, "One moment please...");
  EXPECT_EQ(screenText(10), windowLine(kStamp));
  EXPECT_EQ(screenText(11), windowLine("BAD 3 OF SEVEN"));
  EXPECT_EQ(screenText(12), windowLine(""));
  EXPECT_EQ(fatalCursorColumn, 12);
  EXPECT_EQ(fatalCursorRow, 12);
  // The state a host finds at its recovery point.
  EXPECT_EQ(cursorColumn(), 12);
  EXPECT_EQ(cursorRow(), 12);
  EXPECT_EQ(consoleState.currentAttribute, 0x4F);
  EXPECT_EQ(consoleState.window.left, 12);
  EXPECT_EQ(consoleState.window.bottom, 14);
  EXPECT_EQ(consoleState.window.scroll, 0);
  restoreWindow();
  EXPECT_EQ(consoleState.window.left, 0);
  EXPECT_EQ(consoleState.window.bottom, 24);
  EXPECT_EQ(cursorShape(), 1);
  restoreCursorShape();
  EXPECT_EQ(cursorShape(), 1);  // pushed twice
  restoreCursorShape();
  EXPECT_EQ(cursorShape(), 2);
  fatalForgetRecoveryPoint();
}

TEST_F(FatalHandler, AlertBoxCellsAndBlink) {
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("X");
    default:
      break;
  }
  // The box at columns 7-73, rows 8-16, blinking outer frame.
  EXPECT_EQ(videoCell(kSegment, 7, 8), 0xDEDB);
  EXPECT_EQ(videoCell(kSegment, 8, 8), 0xDEDF);
  EXPECT_EQ(videoCell(kSegment, 73, 16), 0xDEDB);
  EXPECT_EQ(videoCell(kSegment, 9, 9), 0x4EDB);
  EXPECT_EQ(videoCell(kSegment, 10, 9), 0x4EDF);
  EXPECT_EQ(videoCell(kSegment, 10, 15), 0x4EDC);
  EXPECT_EQ(videoCell(kSegment, 10, 10), 0x4F20);  // interior, left of the window
  EXPECT_EQ(videoCell(kSegment, 70, 14), 0x4F20);
  // The shadow: row 17 from column 9, columns 74-75 from row 9.
  EXPECT_EQ(videoCell(kSegment, 8, 17), 0x0720);
  EXPECT_EQ(attributeAt(9, 17), 0x07);
  EXPECT_EQ(attributeAt(75, 9), 0x07);
  EXPECT_EQ(attributeAt(75, 17), 0x07);
  EXPECT_EQ(alertImage[0], 0xDEDB);  // blinking kept in the image
}

TEST_F(FatalHandler, AlertImageHoldsItsCells) {
  ASSERT_EQ(alertImage.size(), 707u);
  struct {
    int row, column;
    ScreenCell cell;
  } cases[] = {
      {0, 0, 0xDEDB},  {0, 1, 0xDEDF},  {0, 33, 0xDEDF},  {0, 65, 0xDEDF},  {0, 66, 0xDEDB},
      {1, 0, 0xDEDB},  {1, 1, 0xDE20},  {1, 2, 0x4EDB},   {1, 3, 0x4EDF},   {1, 63, 0x4EDF},
      {1, 64, 0x4EDB}, {1, 65, 0xDE20}, {1, 66, 0xDEDB},  {2, 3, 0x4F20},   {6, 63, 0x4F20},
      {4, 2, 0x4EDB},  {4, 64, 0x4EDB}, {4, 1, 0xDE20},   {7, 3, 0x4EDC},   {7, 63, 0x4EDC},
      {7, 2, 0x4EDB},  {8, 0, 0xDEDB},  {8, 1, 0xDEDC},   {8, 65, 0xDEDC},  {8, 66, 0xDEDB},
      {0, 67, 0x0720}, {7, 79, 0x0720}, {3, 70, 0x0720},
  };
  for (const auto &c : cases)
    EXPECT_EQ(alertImage[c.row * 80 + c.column], c.cell) << c.row << "," << c.column;
  int interior = 0;
  for (ScreenCell cell : alertImage) interior += cell == 0x4F20;
  EXPECT_EQ(interior, 61 * 5);
}

TEST_F(FatalHandler, OutOfMemoryResumesWith49AfterOneKey) {
  fatalLogHook = countingHook;
  setCursorShape(2);
  keysFeedBytes("xy", 2);
  volatile int resumed = -1;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      outOfMemoryStop();
    case 49:
      resumed = 49;
      break;
    default:
      resumed = 0;
  }
  ASSERT_EQ(resumed, 49);
  EXPECT_EQ(keysReadCount(), 1u);  // x taken, y still there
  EXPECT_EQ(biosReadKey(), 0x1579);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(fatalContextEnabled, 0);
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 There is not enough memory to continue.\r\n");
  EXPECT_EQ(screenText(10), windowLine(kStamp));
  EXPECT_EQ(screenText(11), windowLine("There is not enough memory to continue."));
  EXPECT_EQ(screenText(12), windowLine("Please either reduce your memory requirements"));
  EXPECT_EQ(screenText(13), windowLine("or install more memory, and try again."));
  EXPECT_EQ(screenText(14), windowLine("    << Press any key to proceed >>"));
  EXPECT_EQ(attributeAt(20, 14), 0x4E);
  EXPECT_EQ(attributeAt(20, 13), 0x4F);
  EXPECT_EQ(consoleState.currentAttribute, 0x4E);
  EXPECT_EQ(fatalCursorColumn, 12 + 34);
  EXPECT_EQ(fatalCursorRow, 14);
  // No blinking anywhere: on the screen and for good in the image.
  EXPECT_EQ(videoCell(kSegment, 7, 8), 0x5EDB);
  EXPECT_EQ(alertImage[0], 0x5EDB);
  EXPECT_EQ(cursorShape(), 1);
  restoreCursorShape();
  EXPECT_EQ(cursorShape(), 2);  // pushed once
  fatalForgetRecoveryPoint();
}

TEST_F(FatalHandler, OutOfMemoryWithoutRecoveryWaitsThenExitsWith90) {
  EXPECT_EXIT(outOfMemoryStop(), ExitedWithCode(90),
              "01-MAR-95 14:05:06 There is not enough memory to continue.\n"
              "Please either reduce your memory requirements\n"
              "or install more memory, and try again.\n"
              "<< Press any key to proceed >>\n"
              "Unexpected exit, no recovery method supplied...\n");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 There is not enough memory to continue.\r\n");
  EXPECT_THAT(ending(), HasSubstr("cursor 0 23\nwaits 17\nkeys 1\n"));
  // The "Unexpected exit" text follows the key prompt, on the bottom row.
  EXPECT_EQ(endingRow(14), windowLine("Unexpected exit, no recovery method supplied..."));
}

TEST_F(FatalHandler, ContextLineNamesTheMessageFile) {
  char name[] = "C:\\MSGS\\TOOL.MSG";
  MessageFile file{};
  file.fileName = name;
  selectMessageFile(&file);
  file.lastMessage = 12;
  std::uint32_t bells = speakerSoundings();
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("MESSAGE %d NOT FOUND", 12);
    default:
      break;
  }
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 MESSAGE 12 NOT FOUND\r\n,MSG:C:\\MSGS\\TOOL.MSG/12\r\n");
  EXPECT_EQ(screenText(12), windowLine(",MSG:C:\\MSGS\\TOOL.MSG/12"));  // with the bell
  EXPECT_EQ(speakerSoundings(), bells + 1);
  EXPECT_EQ(screenText(13), windowLine(""));
  EXPECT_EQ(fatalCursorRow, 13);
  forgetMessageFile(&file);
  fatalForgetRecoveryPoint();
}

TEST_F(FatalHandler, ScreenAndLogFormatTheirOwnWays) {
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("%05d|%x|%-4s|%5.2s|", -42, 0xab, "ab", "xyz");
    default:
      break;
  }
  EXPECT_EQ(screenText(11), windowLine("00-42|AB|ab  |   xy|"));
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 -0042|ab|ab  |   xy|\r\n");
}

// A value's control characters are shown in caret form, so the record keeps
// its own lines: an empty one, the date, time and message, and nothing that
// could pass for a context line.  The format's own line break stays one.
TEST_F(FatalHandler, ControlCharactersOfValuesAreShownInTheLog) {
  struct Case {
    const char *value;
    const char *shown;
  } cases[] = {
      {"A.CFG\r\n,MSG:FAKE.MSG/1", "A.CFG^M^J,MSG:FAKE.MSG/1"},
      {"\r\n\r\n01-MAR-95 14:05:06 X", "^M^J^M^J01-MAR-95 14:05:06 X"},
      {"TAB\tTAB", "TAB^ITAB"},
      {"\x1b[2J\x1b[0m", "^[[2J^[[0m"},
      {"DEL\x7f", "DEL^?"},
      {"\x01\x07\x08\x1a\x1f", "^A^G^H^Z^_"},
      {"C:\\MSGS\\\xdb\xb0.MSG", "C:\\MSGS\\\xdb\xb0.MSG"},  // '\' and the PC's characters stay
  };
  for (const Case &c : cases) {
    std::remove("CATASTRO.TXT");
    std::string line = std::string("TFSCAN:  Path too long:\n\"") + c.shown + "\"";
    EXPECT_EXIT(fatalStop("TFSCAN:  Path too long:\n\"%s\"", c.value), ExitedWithCode(90),
                testing::HasSubstr(std::string(kStamp) + " " + line + "\n"));
    EXPECT_EQ(log(), std::string("\r\n") + kStamp + " TFSCAN:  Path too long:\r\n\"" + c.shown +
                         "\"\r\n")
        << c.shown;
  }
}

// On the screen too: the message stays on its own rows of the box, no bell
// rings, and the report goes on where it always does.
TEST_F(FatalHandler, ControlCharactersOfValuesAreShownInTheBox) {
  std::uint32_t bells = speakerSoundings();
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("CANNOT FIND \"%s\" %c", "A\r\n,B\t\x1b[2J\a\x7f", '\n');
    default:
      break;
  }
  EXPECT_EQ(screenText(10), windowLine(kStamp));
  EXPECT_EQ(screenText(11), windowLine("CANNOT FIND \"A^M^J,B^I^[[2J^G^?\" ^J"));
  EXPECT_EQ(screenText(12), windowLine(""));
  EXPECT_EQ(screenText(13), windowLine(""));
  EXPECT_EQ(speakerSoundings(), bells);
  EXPECT_EQ(fatalCursorColumn, 12);
  EXPECT_EQ(fatalCursorRow, 12);
  EXPECT_EQ(log(), std::string("\r\n") + kStamp + " CANNOT FIND \"A^M^J,B^I^[[2J^G^?\" ^J\r\n");
  fatalForgetRecoveryPoint();
}

// The context line's texts are values too.
TEST_F(FatalHandler, ControlCharactersOfTheContextLineAreShown) {
  char name[] = "A\r\nB.MSG";
  MessageFile file{};
  file.fileName = name;
  selectMessageFile(&file);
  file.lastMessage = 3;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("MESSAGE %d NOT FOUND", 3);
    default:
      break;
  }
  EXPECT_EQ(log(), std::string("\r\n") + kStamp + " MESSAGE 3 NOT FOUND\r\n,MSG:A^M^JB.MSG/3\r\n");
  EXPECT_EQ(screenText(12), windowLine(",MSG:A^M^JB.MSG/3"));
  forgetMessageFile(&file);
  fatalForgetRecoveryPoint();
}

// A long value is cut with the line, never inside a caret pair.
TEST_F(FatalHandler, ShownValueIsCutCleanlyWithTheLine) {
  std::string value(1500, '\r');
  EXPECT_EXIT(fatalStop("CANNOT FIND \"%s\"", value.c_str()), ExitedWithCode(90), "CANNOT FIND");
  std::string record = log();
  std::string lead = std::string("\r\n") + kStamp + " CANNOT FIND \"";
  ASSERT_EQ(record.compare(0, lead.size(), lead), 0);
  ASSERT_EQ(record.substr(record.size() - 2), "\r\n");
  std::string shown = record.substr(lead.size(), record.size() - lead.size() - 2);
  EXPECT_EQ(lead.size() - 2 + shown.size(), 2046u);  // 2,048 bytes less the NUL and the byte no pair fits in
  for (std::size_t i = 0; i < shown.size(); i += 2) ASSERT_EQ(shown.substr(i, 2), "^M") << i;
}

TEST_F(FatalHandler, UnopenableLogIsReportedOnTheScreen) {
  ASSERT_EQ(mkdir("CATASTRO.TXT", 0700), 0);  // a folder cannot be opened for appending
  fatalLogHook = countingHook;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("NO LOG");
    default:
      break;
  }
  EXPECT_EQ(screenText(12), windowLine("(Can't open CATASTRO.TXT)"));
  EXPECT_EQ(screenText(13), windowLine("(Can't re-open CATASTRO.TXT)"));
  EXPECT_EQ(hookCalls, 0);  // the report ends at the failed re-opening
  EXPECT_EQ(screenText(14), windowLine(""));
}

// A log on a full disk opens but takes nothing: the box says so.  (The
// hook only counts: reading /dev/full never ends.)
TEST_F(FatalHandler, UnwritableLogIsReportedOnTheScreen) {
  ASSERT_EQ(symlink("/dev/full", "CATASTRO.TXT"), 0);
  fatalLogHook = [](const char *) { ++hookCalls; };
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("FULL DISK");
    default:
      break;
  }
  EXPECT_EQ(screenText(10), windowLine("01-MAR-95 14:05:06  (Can't write CATASTRO.TXT)"));
  EXPECT_EQ(screenText(11), windowLine("FULL DISK"));
  EXPECT_EQ(screenText(12), windowLine(""));
  EXPECT_EQ(hookCalls, 1);  // the report goes on
  ASSERT_EQ(unlink("CATASTRO.TXT"), 0);
}

TEST_F(FatalHandler, MonochromeBoxIsBrightWhiteOnBlack) {
  colourDisplay = 0;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      fatalStop("MONO");
    default:
      break;
  }
  EXPECT_EQ(attributeAt(7, 8), 0x8F);  // the outer frame still blinks
  EXPECT_EQ(attributeAt(9, 9), 0x0F);
  EXPECT_EQ(attributeAt(20, 12), 0x0F);
  colourDisplay = 1;
}

TEST_F(FatalHandler, MonochromeOutOfMemoryBoxDoesNotBlink) {
  colourDisplay = 0;
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      outOfMemoryStop();
    default:
      break;
  }
  EXPECT_EQ(attributeAt(7, 8), 0x0F);
  EXPECT_EQ(attributeAt(9, 9), 0x0F);
  colourDisplay = 1;
}

// A second entry after a recovery: the reboot line where the report's
// output ended, no box drawn again, no log record, status 80.
void stopTwice(bool firstOutOfMemory) {
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      if (firstOutOfMemory) outOfMemoryStop();
      fatalStop("FIRST");
    default:
      break;
  }
  std::printf("first done, waits %u\n", clockWaitCount());
  std::fflush(stdout);
  fatalStop("SECOND");
}

TEST_F(FatalHandler, SecondStopAfterRecoveryExitsWith80) {
  EXPECT_EXIT(stopTwice(false), ExitedWithCode(80), ">>> YOU SHOULD REBOOT YOUR COMPUTER <<<");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 FIRST\r\n");
  EXPECT_EQ(endingRow(13),
            windowLine("         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11"));
  EXPECT_EQ(endingRow(12), windowLine(""));
  EXPECT_THAT(ending(), HasSubstr("cursor 0 23\nwaits 17\nkeys 0\ndepth 2\ntracking 1\n"));
}

TEST_F(FatalHandler, StopAfterOutOfMemoryRecoveryExitsWith80) {
  EXPECT_EXIT(stopTwice(true), ExitedWithCode(80), "REBOOT");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 There is not enough memory to continue.\r\n");
  // The prompt ended at column 46 of row 14; the line feed stays on row 14
  // (the window does not scroll), which then holds the reboot line.
  EXPECT_EQ(endingRow(14),
            windowLine("         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11"));
}

TEST_F(FatalHandler, FatalStopInsideTheLogHookExitsWith80) {
  fatalLogHook = fatalHook;
  EXPECT_EXIT(fatalStop("OUTER"), ExitedWithCode(80), "OUTER.*REBOOT");
  EXPECT_EQ(log(), "\r\n01-MAR-95 14:05:06 OUTER\r\n");
}

TEST_F(FatalHandler, ExitStatusesAndResumptions) {
  struct {
    const char *name;
    void (*run)();
    int status;
  } cases[] = {
      {"fatalStop", [] { fatalStop("A"); }, 90},
      {"outOfMemoryStop", [] { outOfMemoryStop(); }, 90},
      {"stop after recovery", [] { stopTwice(false); }, 80},
      {"stop after out-of-memory recovery", [] { stopTwice(true); }, 80},
      {"out of memory after recovery",
       [] {
         switch (FATAL_RECOVERY_POINT()) {
           case 0: fatalStop("A");
           default: break;
         }
         outOfMemoryStop();
       },
       80},
      {"recovery forgotten, then a stop",
       [] {
         FATAL_RECOVERY_POINT();
         fatalForgetRecoveryPoint();
         fatalStop("A");
       },
       90},
  };
  for (const auto &c : cases) EXPECT_EXIT(c.run(), ExitedWithCode(c.status), "") << c.name;
}

TEST_F(FatalHandler, NoPlainLinesWhileStandardErrorShowsTheScreen) {
  int drawn[2];
  ASSERT_EQ(pipe(drawn), 0);
  auto drawAndStop = [&] {
    terminalAttach(drawn[1], 80, 25);
    fatalStop("SHOWN %d", 1);
  };
  EXPECT_EXIT(drawAndStop(), ExitedWithCode(90), testing::Not(HasSubstr("SHOWN")));
  close(drawn[1]);
  std::string screen;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(drawn[0], buffer, sizeof buffer)) > 0)
    screen.append(buffer, static_cast<std::size_t>(got));
  close(drawn[0]);
  // Only changed cells are drawn, so the blanks between words are skipped.
  EXPECT_THAT(screen, HasSubstr("SHOWN"));
  EXPECT_THAT(screen, HasSubstr("supplied..."));
  EXPECT_THAT(screen, HasSubstr("\xe2\x96\x88"));  // the full block of the frame
}

}  // namespace
