#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "msg/msgcurrent.h"
#include "platform/dosfile.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/image.h"
#include "screen/keyboard.h"
#include "support/alert.h"
#include "support/dosdate.h"
#include "support/showntext.h"

namespace zunpak {

namespace {

void noLogHook(const char *) {}

}  // namespace

std::int16_t fatalDepth = 0;
std::int16_t fatalContextEnabled = 1;
FatalLogHook fatalLogHook = noLogHook;
std::int16_t fatalCursorColumn = 0;
std::int16_t fatalCursorRow = 0;
std::jmp_buf fatalRecoveryPoint;
std::int16_t fatalRecoveryRegistered = 0;

namespace {

const char kLogName[] = "CATASTRO.TXT";

const int kResumeAfterOutOfMemory = 49;
const int kResumeAfterFatalStop = 70;
const int kExitNested = 80;
const int kExitUnrecovered = 90;

const std::uint16_t kUnderlineCursor = 1;
const std::uint16_t kAlertText = 0x4F;    // bright white on red
const std::uint16_t kAlertNotice = 0x4E;  // yellow on red
const std::uint8_t kBlink = 0x80;

// The alert window: the box's interior less two columns on the left.
void setAlertWindow() { setWindow(nullFarPointer, 12, 10, 70, 14, 0); }

void recordCursor() {
  fatalCursorColumn = static_cast<std::int16_t>(cursorColumn());
  fatalCursorRow = static_cast<std::int16_t>(cursorRow());
}

// --- Text without the heap --------------------------------------------------
//
// A report may be under way because memory is gone, so it takes none: the
// texts for standard error and the log are formatted into this fixed
// buffer (cut to fit) and written with the platform's unbuffered writes.
// The control characters of the values are shown in caret form
// (support/showntext.h), so that no value can pass for a line of the
// record.

char lineText[2048];

const char *formatContextLine(const char *first, const char *second) {
  formatShown(lineText, sizeof lineText, "%s,%s", first, second);
  return lineText;
}

const char *formatMessageLine(const char *date, const char *time, const char *format,
                              std::va_list values) {
  int lead = std::snprintf(lineText, sizeof lineText, "%s %s ", date, time);
  if (lead < 0) lead = 0;
  formatShownV(lineText + lead, sizeof lineText - static_cast<std::size_t>(lead), format, values);
  return lineText;
}

// --- Plain lines on standard error -----------------------------------------
//
// When standard error does not show the screen (a log, a pipe, CI), each
// line the alert shows goes there too, so that the log says why the
// program stopped.

bool echoing() { return !terminalAttached(); }

void echoLine(const char *text) {
  if (!echoing()) return;
  dosWriteStandardError(text);
  dosWriteStandardError("\n");
}

void echoMessage(const char *date, const char *time, const char *format, std::va_list values) {
  if (!echoing()) return;
  echoLine(formatMessageLine(date, time, format, values));
}

void echoContext(const char *first, const char *second) {
  if (!echoing()) return;
  echoLine(formatContextLine(first, second));
}

// --- The steps of a report -------------------------------------------------

void showAlertBox(int blink) {
  for (ScreenCell &cell : alertImage) {
    auto attribute = static_cast<std::uint8_t>(cell >> 8);
    if (colourDisplay == 0) attribute = static_cast<std::uint8_t>((attribute & kBlink) | 0x0F);
    if (blink == 0) attribute = static_cast<std::uint8_t>(attribute & ~kBlink);
    cell = static_cast<ScreenCell>((attribute << 8) | (cell & 0xFF));
  }
  showImageBox(alertImage.data(), 0, 0, 66, 8, 7, 8);
  setAlertWindow();
  setCursor(12, 10);
  setTextAttribute(kAlertText);
}

// Where the report's date line ends on the screen, and whether a log that
// could not be written has been said there.
std::uint16_t dateLineEndColumn = 0;
std::uint16_t dateLineRow = 0;
bool unwrittenLogShown = false;

// A record that did not reach the log (a full disk) is not left unsaid.
// The box has no row to spare, so it is said after the date and time.
void reportUnwrittenLog() {
  if (unwrittenLogShown) return;
  unwrittenLogShown = true;
  std::uint16_t column = cursorColumn(), row = cursorRow();
  setCursor(dateLineEndColumn, dateLineRow);
  screenPrintf("  (Can't write CATASTRO.TXT)");
  setCursor(column, row);
  echoLine("(Can't write CATASTRO.TXT)");
}

// Date, time and message: on the screen, then appended to the log.
void reportMessage(const char *format, std::va_list values) {
  DosTime time = nowTime();
  DosDate date = todayDate();
  screenPrintf("%s %s", formatDateMonthName(date), formatTime(time));
  dateLineEndColumn = cursorColumn();
  dateLineRow = cursorRow();
  unwrittenLogShown = false;
  screenPrintf("\n");
  std::va_list screenValues;
  va_copy(screenValues, values);
  screenPrintfShownV(format, screenValues);
  va_end(screenValues);
  screenPrintf("\n");
  recordCursor();

  std::va_list echoValues;
  va_copy(echoValues, values);
  echoMessage(formatDateMonthName(date), formatTime(time), format, echoValues);
  va_end(echoValues);

  DosAppendFile log;
  if (!dosAppendOpen(&log, kLogName)) {
    screenPrintf("(Can't open CATASTRO.TXT)\n");
    echoLine("(Can't open CATASTRO.TXT)");
    return;
  }
  time = nowTime();
  date = todayDate();
  dosAppendText(&log, "\n");
  std::va_list logValues;
  va_copy(logValues, values);
  const char *line =
      formatMessageLine(formatDateMonthName(date), formatTime(time), format, logValues);
  dosAppendText(&log, line);
  va_end(logValues);
  dosAppendText(&log, "\n");
  if (!dosAppendClose(&log)) reportUnwrittenLog();
}

// The context line, the log hook and its waiting text (first entry of a
// fatalStop only).
void reportContext() {
  const char *first = fatalContextText();
  const char *second = messagePositionText();
  bool context = first[0] != '\0' || second[0] != '\0';
  if (context) {
    screenPrintfShown("%s,%s\a\n", first, second);
    echoContext(first, second);
  }
  DosAppendFile log;
  if (!dosAppendOpen(&log, kLogName)) {
    screenPrintf("(Can't re-open CATASTRO.TXT)\n");
    echoLine("(Can't re-open CATASTRO.TXT)");
    return;
  }
  if (context) {
    dosAppendText(&log, formatContextLine(first, second));
    dosAppendText(&log, "\n");
  }
  if (!dosAppendClose(&log)) reportUnwrittenLog();
  recordCursor();
  setTextAttribute(consoleState.currentAttribute | kBlink);
  screenPrintf("                One moment please...");
  fatalLogHook(kLogName);
  setTextAttribute(consoleState.currentAttribute & static_cast<std::uint8_t>(~kBlink));
  screenPrintf("\r                                    \r");
  recordCursor();
}

void writeFatalReport(int blink, const char *format, std::va_list values) {
  showAlertBox(blink);
  reportMessage(format, values);
  if (fatalDepth != 1 || fatalContextEnabled == 0) return;
  reportContext();
}

void writeFatalReportOf(int blink, const char *format, ...) {
  std::va_list values;
  va_start(values, format);
  writeFatalReport(blink, format, values);
  va_end(values);
}

[[noreturn]] void endProgram(int status) {
  terminalRefresh();
  std::exit(status);
}

// The nesting guard: a second entry pleads for a reboot and ends it all.
void enterFatal() {
  // An entry during the reboot plea itself (the plea could not be shown)
  // ends at once, before anything can enter again.
  if (fatalDepth >= 2) std::_Exit(kExitNested);
  setCursorShape(kUnderlineCursor);
  ++fatalDepth;
  if (fatalDepth <= 1) return;
  setAlertWindow();
  setCursor(static_cast<std::uint16_t>(fatalCursorColumn),
            static_cast<std::uint16_t>(fatalCursorRow));
  setTextAttribute(kAlertNotice);
  screenPrintf("\n         \x10\x10\x10 YOU SHOULD REBOOT YOUR COMPUTER \x11\x11\x11\n");
  echoLine(">>> YOU SHOULD REBOOT YOUR COMPUTER <<<");
  setCursorTracking(1);
  setCursor(0, 23);
  endProgram(kExitNested);
}

void exitUnlessRecoverable() {
  if (fatalRecoveryRegistered != 0) return;
  if (fatalDepth == 0) showAlertBox(1);
  screenPrintf("\n\nUnexpected exit, no recovery method supplied...\n");
  echoLine("Unexpected exit, no recovery method supplied...");
  setCursor(0, 23);
  endProgram(kExitUnrecovered);
}

[[noreturn]] void finishFatalStop() {
  recordCursor();
  setCursorShape(kUnderlineCursor);
  exitUnlessRecoverable();
  std::longjmp(fatalRecoveryPoint, kResumeAfterFatalStop);
}

}  // namespace

void fatalStop(const char *format, ...) {
  enterFatal();
  std::va_list values;
  va_start(values, format);
  writeFatalReport(1, format, values);
  va_end(values);
  finishFatalStop();
}

void outOfMemoryStop() {
  enterFatal();
  fatalContextEnabled = 0;
  writeFatalReportOf(0, "There is not enough memory to continue.");
  screenPrintf("Please either reduce your memory requirements\n");
  screenPrintf("or install more memory, and try again.\n");
  echoLine("Please either reduce your memory requirements");
  echoLine("or install more memory, and try again.");
  setTextAttribute(kAlertNotice);
  screenPrintf("    << Press any key to proceed >>");
  echoLine("<< Press any key to proceed >>");
  readKey();
  recordCursor();
  exitUnlessRecoverable();
  std::longjmp(fatalRecoveryPoint, kResumeAfterOutOfMemory);
}

const char *fatalContextText() { return ""; }

void fatalRegisterRecoveryPoint() { fatalRecoveryRegistered = 1; }

void fatalForgetRecoveryPoint() { fatalRecoveryRegistered = 0; }

}  // namespace zunpak
