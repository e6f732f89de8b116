#include "platform/terminal.h"

#include <cerrno>
#include <cstdlib>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/video.h"

namespace {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int Undecided = -2;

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

int drawFd = Undecided;
int fixedColumns = 0;
int fixedRows = 0;
bool started = false;            // the terminal has been cleared and drawn on
bool exitHookSet = false;
std::uint16_t shown[ScreenColumns * ScreenRows];  // cells as last drawn
int shownColumns = 0;            // visible part as last drawn
int shownRows = 0;
int penAttribute = -1;           // attribute the terminal draws with; -1 unknown
int penRow = -1;                 // where the terminal's cursor is; -1 unknown
int penColumn = -1;
std::uint16_t shownCursor = 0;
bool cursorShown = false;

void decide() {
  if (drawFd == Undecided) drawFd = isatty(STDERR_FILENO) ? STDERR_FILENO : -1;
}

void send(const char *text, std::size_t size) {
  std::size_t done = 0;
  while (drawFd >= 0 && done < size) {
    ssize_t n = write(drawFd, text + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drawFd = -1;  // the terminal has gone: draw no more
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// What a drawing sends, gathered in a fixed buffer that goes out with
// write(2) whenever it fills and at the drawing's end: drawing takes no
// memory, so it still works when the heap is exhausted (the alert).
struct Output {
  char *bytes;
  std::size_t count;
  void flush() {
    if (count > 0) send(bytes, count);
    count = 0;
  }
  Output &operator+=(char c) {
    if (count == kOutputSize) flush();
    bytes[count++] = c;
    return *this;
  }
  Output &operator+=(const char *text) {
    while (*text != '\0') *this += *text++;
    return *this;
  }
  static constexpr std::size_t kOutputSize = 4096;
};
char outputBytes[Output::kOutputSize];

Output startOutput() { return Output{outputBytes, 0}; }

void askSize(int *columns, int *rows) {
  *columns = fixedColumns;
  *rows = fixedRows;
  if (*columns == 0 || *rows == 0) {
    winsize size{};
    if (ioctl(drawFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      if (*columns == 0) *columns = size.ws_col;
      if (*rows == 0) *rows = size.ws_row;
    }
  }
  if (*columns <= 0) *columns = ScreenColumns;
  if (*rows <= 0) *rows = ScreenRows;
  if (*columns > ScreenColumns) *columns = ScreenColumns;
  if (*rows > ScreenRows) *rows = ScreenRows;
}

void appendNumber(Output &out, int value) {
  char digits[12];
  int n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out += '-';
  while (n > 0) out += digits[--n];
}

void moveTo(Output &out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row + 1);
  out += ';';
  appendNumber(out, column + 1);
  out += 'H';
  penRow = row;
  penColumn = column;
}

// Foreground (bright forms for intensity), background and blink.
void selectAttribute(Output &out, int attribute) {
  int foreground = ansiColour[attribute & 0x07];
  int background = ansiColour[(attribute >> 4) & 0x07];
  out += "\x1b[0;";
  appendNumber(out, ((attribute & 0x08) != 0 ? 90 : 30) + foreground);
  out += ';';
  appendNumber(out, 40 + background);
  if ((attribute & 0x80) != 0) out += ";5";
  out += 'm';
  penAttribute = attribute;
}

void drawCell(Output &out, int row, int column, std::uint16_t cell, int columns) {
  if (row != penRow || column != penColumn) moveTo(out, row, column);
  int attribute = cell >> 8;
  if (attribute != penAttribute) selectAttribute(out, attribute);
  out += cp437Glyph(static_cast<std::uint8_t>(cell & 0xFF));
  ++penColumn;
  // At the terminal's last column the cursor's place is the terminal's
  // business: position afresh.
  if (penColumn >= columns) penRow = -1;
}

bool drawCells(Output &out, int columns, int rows) {
  bool all = !started || columns != shownColumns || rows != shownRows;
  if (!started) out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  if (all) penRow = penAttribute = -1;
  started = true;
  shownColumns = columns;
  shownRows = rows;
  std::uint16_t segment = activeVideoSegment();
  bool changed = false;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      std::uint16_t cell = videoCell(segment, column, row);
      std::uint16_t &old = shown[row * ScreenColumns + column];
      if (!all && old == cell) continue;
      if (!changed && cursorShown) out += "\x1b[?25l";
      if (!changed) cursorShown = false;
      changed = true;
      old = cell;
      drawCell(out, row, column, cell, columns);
    }
  }
  return changed || all;
}

void drawCursor(Output &out, bool moved, int columns, int rows) {
  std::uint16_t position = videoCursorPosition();
  int row = position >> 8;
  int column = position & 0xFF;
  bool visible = (cursorStartLine() & 0x20) == 0 && row < rows && column < columns;
  if (!moved && position == shownCursor && visible == cursorShown) return;
  if (visible && (row != penRow || column != penColumn)) moveTo(out, row, column);
  if (visible != cursorShown || moved) out += visible ? "\x1b[?25h" : "\x1b[?25l";
  shownCursor = position;
  cursorShown = visible;
}

// At the end of the program: the last changes, then the terminal as it
// was, with the cursor below the drawn screen.
void leaveTerminal() {
  if (drawFd < 0 || !started) return;
  terminalRefresh();
  if (drawFd < 0) return;
  Output out = startOutput();
  out += "\x1b[0m";
  moveTo(out, shownRows - 1, 0);
  out += "\x1b[?25h\r\n";
  out.flush();
  started = false;
}

}  // namespace

void terminalRefresh() {
  decide();
  if (drawFd < 0) return;
  if (!exitHookSet) {
    exitHookSet = true;
    std::atexit(leaveTerminal);
  }
  int columns = 0;
  int rows = 0;
  askSize(&columns, &rows);
  Output out = startOutput();
  bool changed = drawCells(out, columns, rows);
  drawCursor(out, changed, columns, rows);
  out.flush();
}

void terminalBell() {
  decide();
  if (drawFd >= 0) send("\a", 1);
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
  fixedColumns = columns;
  fixedRows = rows;
  started = false;
  cursorShown = false;
}

bool terminalAttached() {
  decide();
  return drawFd >= 0;
}
