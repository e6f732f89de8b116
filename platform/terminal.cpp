#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/video.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

namespace zunpak {

namespace {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int Undecided = -2;
constexpr std::uint16_t MonoSegment = 0xB000;

// Code page 437, one glyph per code; 0x00 and 0xFF show as spaces.
constexpr char32_t glyphTable[] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  // 00
    U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  // 10
    U" !\"#$%&'()*+,-./"  // 20
    U"0123456789:;<=>?"  // 30
    U"@ABCDEFGHIJKLMNO"  // 40
    U"PQRSTUVWXYZ[\\]^_"  // 50
    U"`abcdefghijklmno"  // 60
    U"pqrstuvwxyz{|}~⌂"  // 70
    U"ÇüéâäàåçêëèïîìÄÅ"  // 80
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  // 90
    U"áíóúñÑªº¿⌐¬½¼¡«»"  // A0
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  // B0
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  // C0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  // D0
    U"αßΓπΣσµτΦΘΩδ∞φε∩"  // E0
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ "  // F0
    ;
static_assert(sizeof glyphTable / sizeof glyphTable[0] == 257);

// PC colour number to ANSI colour number.
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char SmallNotice[] = "Terminal smaller than 80 x 25: screen cropped.";

// --- Fixed output buffers, sent with write(2) --------------------------------

struct Sink {
  char *data;
  int size;
  int length;
  int fd;
  bool failed;  // a write failed: the terminal has gone
};

// The whole bytes, however many writes it takes; false when one fails.
bool writeAll(int fd, const char *bytes, int count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, static_cast<std::size_t>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<int>(n);
  }
  return true;
}

void flush(Sink &s) {
  if (s.length > 0 && !s.failed && s.fd >= 0 && !writeAll(s.fd, s.data, s.length)) s.failed = true;
  s.length = 0;
}

void put(Sink &s, const char *text) {
  for (; *text != '\0'; ++text) {
    if (s.length == s.size) flush(s);
    s.data[s.length++] = *text;
  }
}

void putNumber(Sink &s, int value) {
  char digits[12];
  int n = 0;
  if (value < 0) value = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 11);
  char text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  put(s, text);
}

// Cursor to a row and column of the terminal, both counted from 0.
void putMove(Sink &s, int row, int column) {
  put(s, "\x1b[");
  putNumber(s, row + 1);
  put(s, ";");
  putNumber(s, column + 1);
  put(s, "H");
}

char drawingBytes[8192];
Sink drawing = {drawingBytes, sizeof drawingBytes, 0, -1, false};
char leavingBytes[512];  // the signal handler's own, apart from a drawing cut short
Sink leaving = {leavingBytes, sizeof leavingBytes, 0, -1, false};

// --- State -------------------------------------------------------------------

int drawFd = Undecided;
int fixedColumns = 0;
int fixedRows = 0;
volatile std::sig_atomic_t sizeChanged = 1;  // ask the size at the next refresh
int terminalColumns = ScreenColumns;         // the terminal's size as last asked
int terminalRows = ScreenRows;
bool started = false;      // the terminal has been cleared and drawn on
bool hooksSet = false;     // exit hook and signal handlers
volatile std::sig_atomic_t left = 0;  // the terminal has been left: draw no more
bool outputHidden = false; // a drawing left cells that hold output off the terminal
// The cell drawn at each place of the terminal (row * 80 + column).
std::uint16_t shown[ScreenColumns * ScreenRows];
int shownColumns = 0;      // cells of the view as last drawn
int shownRows = 0;
bool shownMono = false;    // the view was drawn the monochrome way
int viewTop = 0;           // screen row and column at the terminal's top left
int viewLeft = 0;
int penAttribute = -1;     // attribute the terminal draws with (0x100: mono); -1 unknown
int penRow = -1;           // where the terminal's cursor is; -1 unknown
int penColumn = -1;
std::uint16_t shownCursor = 0;  // screen position of the cursor as last drawn
bool cursorShown = false;

void decide() {
  if (drawFd == Undecided) drawFd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
  drawing.fd = drawFd;
}

int smaller(int a, int b) { return a < b ? a : b; }
int larger(int a, int b) { return a > b ? a : b; }

void askSize() {
  int columns = fixedColumns;
  int rows = fixedRows;
  if (columns == 0 || rows == 0) {
    winsize size{};
    if (ioctl(drawFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      if (columns == 0) columns = size.ws_col;
      if (rows == 0) rows = size.ws_row;
    }
  }
  terminalColumns = columns > 0 ? columns : ScreenColumns;
  terminalRows = rows > 0 ? rows : ScreenRows;
}

// Moves the view just far enough to hold the cursor, within the screen.
void followCursor(std::uint16_t position, int columns, int rows) {
  int row = smaller(position >> 8, ScreenRows - 1);
  int column = smaller(position & 0xFF, ScreenColumns - 1);
  if (row < viewTop) viewTop = row;
  if (row >= viewTop + rows) viewTop = row - rows + 1;
  if (column < viewLeft) viewLeft = column;
  if (column >= viewLeft + columns) viewLeft = column - columns + 1;
  viewTop = larger(0, smaller(viewTop, ScreenRows - rows));
  viewLeft = larger(0, smaller(viewLeft, ScreenColumns - columns));
}

// --- Attributes --------------------------------------------------------------

void putColourAttribute(Sink &s, int attribute) {
  put(s, "\x1b[0;");
  putNumber(s, ((attribute & 0x08) != 0 ? 90 : 30) + ansiColour[attribute & 0x07]);
  put(s, ";");
  putNumber(s, 40 + ansiColour[(attribute >> 4) & 0x07]);
  if ((attribute & 0x80) != 0) put(s, ";5");
  put(s, "m");
}

void putMonoAttribute(Sink &s, int attribute) {
  MonoLook look = monoLook(static_cast<std::uint8_t>(attribute));
  bool bright = (attribute & 0x08) != 0;
  if (look == MonoInvisible) {
    put(s, "\x1b[0;37;40m");
    return;
  }
  if (look == MonoReverse) put(s, bright ? "\x1b[0;90;47" : "\x1b[0;30;47");
  else put(s, bright ? "\x1b[0;97;40" : "\x1b[0;37;40");
  if (look == MonoUnderline) put(s, ";4");
  if ((attribute & 0x80) != 0) put(s, ";5");
  put(s, "m");
}

// --- Drawing -----------------------------------------------------------------

void moveTo(int row, int column) {
  putMove(drawing, row, column);
  penRow = row;
  penColumn = column;
}

void drawCell(int row, int column, std::uint16_t cell, bool mono) {
  if (row != penRow || column != penColumn) moveTo(row, column);
  int attribute = cell >> 8;
  int pen = attribute | (mono ? 0x100 : 0);
  if (pen != penAttribute) {
    if (mono) putMonoAttribute(drawing, attribute);
    else putColourAttribute(drawing, attribute);
    penAttribute = pen;
  }
  bool hidden = mono && monoLook(static_cast<std::uint8_t>(attribute)) == MonoInvisible;
  put(drawing, hidden ? " " : cp437Glyph(static_cast<std::uint8_t>(cell & 0xFF)));
  ++penColumn;
  // At the terminal's last column the cursor's place is the terminal's
  // business: position afresh.
  if (penColumn >= terminalColumns) penRow = -1;
}

// A clean terminal: plain attributes, no cursor, nothing on it.
void clearTerminal() {
  put(drawing, "\x1b[0m\x1b[?25l\x1b[H\x1b[2J");
  started = true;
  cursorShown = false;
  penRow = penAttribute = -1;
}

void hideCursorForDrawing(bool &changed) {
  if (changed) return;
  changed = true;
  if (cursorShown) put(drawing, "\x1b[?25l");
  cursorShown = false;
}

// The cells of the view that differ from what the terminal shows (all of
// them when `all`); true when any was drawn.
bool drawCells(int columns, int rows, bool all) {
  std::uint16_t segment = activeVideoSegment();
  bool mono = segment == MonoSegment;
  all = all || mono != shownMono;
  shownMono = mono;
  bool changed = false;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      std::uint16_t cell = videoCell(segment, viewLeft + column, viewTop + row);
      std::uint16_t &old = shown[row * ScreenColumns + column];
      if (!all && old == cell) continue;
      hideCursorForDrawing(changed);
      old = cell;
      drawCell(row, column, cell, mono);
    }
  }
  return changed;
}

void drawCursor(bool moved, int columns, int rows) {
  std::uint16_t position = videoCursorPosition();
  int row = (position >> 8) - viewTop;
  int column = (position & 0xFF) - viewLeft;
  bool visible = (cursorStartLine() & 0x20) == 0 && row >= 0 && row < rows && column >= 0 &&
                 column < columns;
  shownCursor = position;
  if (!moved && row == penRow && column == penColumn && visible == cursorShown) return;
  if (visible && (row != penRow || column != penColumn)) moveTo(row, column);
  if (visible != cursorShown || moved) put(drawing, visible ? "\x1b[?25h" : "\x1b[?25l");
  cursorShown = visible;
}

// --- Leaving the terminal ----------------------------------------------------

// A cell that shows nothing: a blank glyph on black, not underlined.
bool looksBlank(std::uint16_t cell, bool mono) {
  int character = cell & 0xFF;
  int attribute = cell >> 8;
  if (mono) {
    MonoLook look = monoLook(static_cast<std::uint8_t>(attribute));
    if (look == MonoInvisible) return true;
    if (look != MonoNormal) return false;
  } else if ((attribute & 0x70) != 0) {
    return false;
  }
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// The terminal row after the last one that holds output or the cursor.
int rowBelowOutput() {
  int last = -1;
  for (int row = 0; row < shownRows; ++row) {
    for (int column = 0; column < shownColumns; ++column) {
      if (!looksBlank(shown[row * ScreenColumns + column], shownMono)) {
        last = row;
        break;
      }
    }
  }
  int cursorRow = smaller((shownCursor >> 8) - viewTop, shownRows - 1);
  return larger(last, cursorRow) + 1;
}

// Plain attributes, the cursor shown at the start of the row below the
// output (the terminal scrolls only when that row is not on it), the rest
// of the terminal below it cleared, and the
// notice of a small terminal that kept output off it.  Only reads the
// state: the signal path uses it too.
void putLeaving(Sink &s) {
  put(s, "\x1b[0m");
  int row = rowBelowOutput();
  if (row < terminalRows) {
    putMove(s, row, 0);
  } else {
    putMove(s, terminalRows - 1, 0);
    put(s, "\r\n");
  }
  // The rows below hold no output, only the black that was drawn there:
  // they go back to the terminal's own background.
  put(s, "\x1b[J\x1b[?25h");
  if (!outputHidden || (terminalColumns >= ScreenColumns && terminalRows >= ScreenRows)) return;
  char notice[sizeof SmallNotice];
  std::memcpy(notice, SmallNotice, sizeof notice);
  int width = smaller(static_cast<int>(sizeof notice) - 1, larger(terminalColumns - 1, 0));
  notice[width] = '\0';
  put(s, notice);
  put(s, "\r\n");
}

// At the end of the program: the last changes, then the terminal as it
// was, with the cursor below the output.
void leaveTerminal() {
  if (drawFd < 0 || !started || left != 0) return;
  terminalRefresh();
  if (drawFd < 0 || left != 0) return;
  left = 1;
  putLeaving(drawing);
  flush(drawing);
  started = false;
}

// Notes whether a cell outside the view holds output.
void noteHiddenOutput() {
  std::uint16_t segment = activeVideoSegment();
  bool mono = segment == MonoSegment;
  for (int row = 0; row < ScreenRows; ++row) {
    bool rowShown = row >= viewTop && row < viewTop + shownRows;
    for (int column = 0; column < ScreenColumns; ++column) {
      if (rowShown && column >= viewLeft && column < viewLeft + shownColumns) continue;
      if (!looksBlank(videoCell(segment, column, row), mono)) {
        outputHidden = true;
        return;
      }
    }
  }
}

// --- Signals -----------------------------------------------------------------

const int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                             SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
constexpr int SignalSlots = 65;
struct sigaction previousActions[SignalSlots];

// The terminal as at the end of the program, from a signal's handler.
void leaveFromSignal() {
  if (left != 0 || !started || drawFd < 0) return;
  leaving.fd = drawFd;
  leaving.length = 0;
  leaving.failed = false;
  putLeaving(leaving);
  flush(leaving);
}

// A signal that ends the program: the terminal is left as at the normal
// end, then the signal takes its earlier course.  A fault signal returns
// and strikes again at once.
void onEndingSignal(int signalNumber) {
  int savedErrno = errno;
  leaveFromSignal();
  left = 1;
  if (signalNumber > 0 && signalNumber < SignalSlots)
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
               signalNumber == SIGILL;
  if (!fault) raise(signalNumber);
  errno = savedErrno;
}

void onResize(int) { sizeChanged = 1; }

void onContinue(int);

// Ctrl-Z while no other handler looks after it.
void onStop(int) {
  int savedErrno = errno;
  terminalSuspend();
  signal(SIGTSTP, SIG_DFL);
  signal(SIGCONT, onContinue);
  raise(SIGTSTP);
  errno = savedErrno;
}

void onContinue(int) {
  signal(SIGTSTP, onStop);
  terminalResume();
}

void installHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, &previousActions[signalNumber]);
  // A signal the program ignores stays ignored.
  if (previousActions[signalNumber].sa_handler == SIG_IGN)
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
}

void setHooks() {
  if (hooksSet) return;
  hooksSet = true;
  std::atexit(leaveTerminal);
  for (int s : EndingSignals) installHandler(s, onEndingSignal, 0);
  installHandler(SIGWINCH, onResize, SA_RESTART);
  struct sigaction stop;
  if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler == SIG_DFL) signal(SIGTSTP, onStop);
}

}  // namespace

void terminalRefresh() {
  decide();
  if (drawFd < 0 || left != 0) return;
  setHooks();
  bool all = !started;
  if (sizeChanged != 0) {
    sizeChanged = 0;
    askSize();
    all = true;
  }
  int columns = smaller(terminalColumns, ScreenColumns);
  int rows = smaller(terminalRows, ScreenRows);
  if (columns != shownColumns || rows != shownRows) all = true;
  if (all) clearTerminal();
  shownColumns = columns;
  shownRows = rows;
  followCursor(videoCursorPosition(), columns, rows);
  bool changed = drawCells(columns, rows, all);
  if (!outputHidden && (columns < ScreenColumns || rows < ScreenRows)) noteHiddenOutput();
  drawCursor(changed || all, columns, rows);
  flush(drawing);
  if (drawing.failed) drawFd = -1;  // the terminal has gone: draw no more
}

namespace {

bool copyScrolledRows = false;
bool scrolledRowsFailed = false;

// A cell that shows no glyph: a blank character, or invisible text on the
// monochrome adapter.
bool showsNoGlyph(std::uint16_t cell, bool mono) {
  int character = cell & 0xFF;
  if (mono && monoLook(static_cast<std::uint8_t>(cell >> 8)) == MonoInvisible) return true;
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// The top row's text on standard output, from a fixed buffer.
void writeTopRowText() {
  std::uint16_t segment = activeVideoSegment();
  bool mono = segment == MonoSegment;
  int end = ScreenColumns;
  while (end > 0 && showsNoGlyph(videoCell(segment, end - 1, 0), mono)) --end;
  char bytes[ScreenColumns * 3 + 1];
  Sink line = {bytes, sizeof bytes, 0, STDOUT_FILENO, false};
  for (int column = 0; column < end; ++column) {
    std::uint16_t cell = videoCell(segment, column, 0);
    put(line, showsNoGlyph(cell, mono) ? " " : cp437Glyph(static_cast<std::uint8_t>(cell & 0xFF)));
  }
  put(line, "\n");
  flush(line);
  if (line.failed) scrolledRowsFailed = true;
}

// The terminal scrolls with the screen: the rows it shows move up one, the
// new last row is blank in the terminal's own background.
void scrollTerminal() {
  put(drawing, "\x1b[0m");
  moveTo(ScreenRows - 1, 0);
  put(drawing, "\n");
  penAttribute = -1;
  std::memmove(shown, shown + ScreenColumns, sizeof shown - ScreenColumns * sizeof shown[0]);
  for (int column = 0; column < ScreenColumns; ++column)
    shown[(ScreenRows - 1) * ScreenColumns + column] = 0;
  flush(drawing);
  if (drawing.failed) drawFd = -1;
}

}  // namespace

void terminalScreenScrollsUp() {
  if (copyScrolledRows && !scrolledRowsFailed) writeTopRowText();
  decide();
  if (drawFd < 0 || left != 0) return;
  terminalRefresh();  // the leaving row as it stands
  bool wholeView = shownRows == ScreenRows && shownColumns == ScreenColumns &&
                   terminalRows == ScreenRows && sizeChanged == 0;
  if (drawFd >= 0 && wholeView) scrollTerminal();
}

void terminalCopyScrolledRows(bool on) {
  copyScrolledRows = on;
  scrolledRowsFailed = false;
}

bool terminalScrolledRowsFailed() { return scrolledRowsFailed; }

void terminalSuspend() {
  int savedErrno = errno;
  leaveFromSignal();
  errno = savedErrno;
}

void terminalResume() { sizeChanged = 1; }

void terminalBell() {
  decide();
  if (drawFd >= 0 && !writeAll(drawFd, "\a", 1)) drawFd = -1;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

MonoLook monoLook(std::uint8_t attribute) {
  int foreground = attribute & 0x07;
  int background = (attribute >> 4) & 0x07;
  if (foreground == 0 && background == 0) return MonoInvisible;
  if (foreground == 0 && background == 7) return MonoReverse;
  if (foreground == 1) return MonoUnderline;
  return MonoNormal;
}

const char *cp437Glyph(std::uint8_t code) {
  static char glyphs[256][4];
  static bool built = false;
  if (!built) {
    built = true;
    for (int i = 0; i < 256; ++i) {
      char32_t c = glyphTable[i];
      char *p = glyphs[i];
      if (c < 0x80) {
        *p++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      }
      *p = '\0';
    }
  }
  return glyphs[code];
}

void terminalAttach(int fd, int columns, int rows) {
  drawFd = fd < 0 ? -1 : fd;
  drawing.fd = drawFd;
  drawing.failed = false;
  drawing.length = 0;
  fixedColumns = columns;
  fixedRows = rows;
  sizeChanged = 1;
  started = false;
  left = 0;
  cursorShown = false;
  viewTop = viewLeft = 0;
}

bool terminalAttached() {
  decide();
  return drawFd >= 0;
}

}  // namespace zunpak
