// The console on any byte stream: characters through writeChar with ANSI
// on and off, screenPrintf and printAt with formats drawn from the input
// (each given values of the kinds its conversions take, as the console's
// own format language reads them), windows, cursors and attributes.
//
//   mode (1 byte): bit 0 ANSI on at the start, bit 1 free mode, bit 2
//                  monochrome display folding, bit 3 video mode 7, bits
//                  4-5 the bell tone (0, 1, 2 or 3 timer cycles)
//   window and cursor (7 bytes)
//   operations, each an operation byte and its operands, to the end
//
// Checked mode (bit 1 clear): one valid window of video memory for the
// whole run, the cursor starting inside it.  Every output call must leave
// the cursor inside the window, and at the end no cell outside the window
// (nor any cell of the other adapter's memory) may have changed.
//
// Free mode: any window (left past right, rows past 24, columns past 79),
// into video memory or into a buffer of any size, any cursor, windows
// changed and restored between calls.  Nothing may be touched outside the
// memory given; output into a buffer leaves video memory alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

// A broken promise: say which, then stop so that the input is kept.
[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "console_fuzz: %s\n", what);
  std::abort();
}

struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at;
  bool more() const { return at < size; }
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t word() {
    std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
};

// --- A fresh console for every run ----------------------------------------

// Video memory as it is at start: spaces in light grey on black.
const std::vector<std::uint8_t> &blankArea() {
  static std::vector<std::uint8_t> area;
  if (area.empty()) {
    area.resize(65536);
    for (std::size_t i = 0; i < area.size(); i += 2) {
      area[i] = 0x20;
      area[i + 1] = 0x07;
    }
  }
  return area;
}

bool untouched(std::uint16_t segment) {
  return std::memcmp(videoArea(segment), blankArea().data(), 65536) == 0;
}

ConsoleState startState;
bool startSaved = false;

void freshConsole(const std::uint8_t mode) {
  if (!startSaved) {
    startState = consoleState;
    startSaved = true;
  }
  consoleState = startState;
  colourDisplay = (mode & 0x04) != 0 ? 0 : 1;
  terminalAttach(-1);
  videoSelectMode((mode & 0x08) != 0 ? 7 : 3);
  for (std::uint16_t segment : {std::uint16_t{0xB800}, std::uint16_t{0xB000}})
    std::memcpy(videoArea(segment), blankArea().data(), 65536);
  biosSetCursor(0);
  setOutputDelay(1);
  setBellTone(static_cast<std::uint16_t>((mode >> 4) & 3));
  setPrintOrigin(0, 0);
}

// --- Formats and their values ---------------------------------------------

enum Kind : std::uint8_t { Word, Text };

const int maxConversions = 8;

// The kinds of value that `format` takes, in order, read as screenPrintf
// reads it.  A format with more conversions is cut just before the first
// one too many.
int conversionKinds(char *format, Kind *kinds) {
  int n = 0;
  std::size_t i = 0;
  while (format[i] != '\0') {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    std::size_t start = i, j = i + 1;
    bool anyFlag = false;
    for (;; ++j) {
      char c = format[j];
      if (c == '\0' || (c == '-' && anyFlag)) {  // abandoned: printed as text
        i = start + 1;
        break;
      }
      if (c != '\0' && std::strchr("dscuxX", c) != nullptr) {
        if (n == maxConversions) {
          format[start] = '\0';
          return n;
        }
        kinds[n++] = c == 's' ? Text : Word;
        i = j + 1;
        break;
      }
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
        anyFlag = true;
        continue;
      }
      i = j + 1;  // any other character is shown as it is
      break;
    }
  }
  return n;
}

// Texts for %s: plain, with control characters and escape sequences, long
// enough for widths and precisions to be cut, and none at all.
const char *const texts[] = {
    "",
    "abc",
    "line\nfeed\rreturn\bback\ttab\fform",
    "\x1b[2J\x1b[5;10H\x1b[1;33;44mcolour\x1b[0m\x1b[K\x1b[s\x1b[u\x1b[3;9r",
    "\x1b" "D\x1bM\x1b\x1b[7m\x1b[300C\x1b[255B\x1b[J\x1b[0J\x1b[1J\x1bx",
    "%d %s %%",
    nullptr,
    nullptr,  // slot for a text drawn from the input
};
const int textCount = sizeof texts / sizeof texts[0];
std::vector<char> drawnText;

struct Values {
  int words[maxConversions];
  const char *texts[maxConversions];
};

Values drawValues(Input &in, const Kind *kinds, int n) {
  Values v{};
  for (int k = 0; k < n; ++k) {
    if (kinds[k] == Word) {
      // Any int: the console uses its low 16 bits.
      v.words[k] = static_cast<int>(in.word()) | (static_cast<int>(in.byte() & 0x80) << 24);
    } else {
      int pick = in.byte() % textCount;
      v.texts[k] = pick == textCount - 1 ? drawnText.data() : texts[pick];
    }
  }
  return v;
}

// Calls `print` with the values in the order and of the kinds the format
// takes them.  A few empty texts follow, so that a misreading here could
// never hand the console a wild pointer.
template <int Depth, typename Print, typename... Args>
void callWith(Print print, const Kind *kinds, int n, const Values &v, Args... args) {
  if constexpr (Depth == maxConversions) {
    print(args..., "", "", "", "");
  } else {
    if (Depth == n) {
      print(args..., "", "", "", "");
    } else if (kinds[Depth] == Word) {
      callWith<Depth + 1>(print, kinds, n, v, args..., v.words[Depth]);
    } else {
      callWith<Depth + 1>(print, kinds, n, v, args..., v.texts[Depth]);
    }
  }
}

std::vector<char> drawFormat(Input &in) {
  std::size_t length = in.byte();
  std::vector<char> format;
  for (std::size_t i = 0; i < length && in.more(); ++i) format.push_back(static_cast<char>(in.byte()));
  format.push_back('\0');
  return format;
}

void printDrawn(Input &in, bool at, std::uint16_t column, std::uint16_t row) {
  std::vector<char> format = drawFormat(in);
  Kind kinds[maxConversions];
  int n = conversionKinds(format.data(), kinds);
  Values v = drawValues(in, kinds, n);
  const char *f = format.data();
  if (at) {
    callWith<0>([&](auto... args) { printAt(column, row, f, args...); }, kinds, n, v);
  } else {
    callWith<0>([&](auto... args) { screenPrintf(f, args...); }, kinds, n, v);
  }
}

// --- Runs -------------------------------------------------------------------

struct Rect {
  int left, top, right, bottom;
};

void expectCursorInside(const Rect &w) {
  int column = cursorColumn(), row = cursorRow();
  if (column < w.left || column > w.right || row < w.top || row > w.bottom) {
    std::fprintf(stderr, "cursor (%d,%d), window (%d,%d)-(%d,%d)\n", column, row, w.left, w.top, w.right, w.bottom);
    fail("the cursor left the window");
  }
}

void writeDrawn(Input &in) {
  std::size_t length = in.byte();
  std::vector<char> bytes;
  for (std::size_t i = 0; i < length && in.more(); ++i) bytes.push_back(static_cast<char>(in.byte()));
  writeCharacters(bytes.data(), bytes.size());
}

bool ansiOn = false;

void checkedRun(Input &in) {
  Rect w;
  w.left = in.byte() % 80;
  w.right = w.left + in.byte() % (80 - w.left);
  w.top = in.byte() % 25;
  w.bottom = w.top + in.byte() % (25 - w.top);
  std::uint16_t scroll = in.byte() & 1;
  setWindow(nullFarPointer, w.left, w.top, w.right, w.bottom, scroll);
  setCursor(w.left + in.byte() % (w.right - w.left + 1), w.top + in.byte() % (w.bottom - w.top + 1));
  setAnsiMode(ansiOn ? 1 : 0);
  std::uint16_t active = activeVideoSegment();
  std::uint16_t other = active == 0xB800 ? 0xB000 : 0xB800;
  std::vector<std::uint8_t> before(videoArea(active), videoArea(active) + 65536);
  while (in.more()) {
    std::uint8_t op = in.byte();
    switch (op % 8) {
      case 0:
      case 1:
      case 2: writeDrawn(in); break;
      case 3: printDrawn(in, false, 0, 0); break;
      case 4:
        ansiOn = !ansiOn;
        setAnsiMode(ansiOn ? 1 : 0);
        break;
      case 5: {
        std::uint16_t column = w.left + in.byte() % (w.right - w.left + 1);
        std::uint16_t row = w.top + in.byte() % (w.bottom - w.top + 1);
        printDrawn(in, true, column, row);
        break;
      }
      case 6: clearToEndOfLine(); break;
      default: setRawAttribute(in.byte()); break;
    }
    expectCursorInside(w);
  }
  // What may differ is inside the window: take those cells as they are now.
  const std::uint8_t *after = videoArea(active);
  std::vector<std::uint8_t> expected = before;
  for (int row = w.top; row <= w.bottom; ++row) {
    std::size_t from = static_cast<std::size_t>(row * 80 + w.left) * 2;
    std::size_t count = static_cast<std::size_t>(w.right - w.left + 1) * 2;
    std::memcpy(expected.data() + from, after + from, count);
  }
  if (std::memcmp(expected.data(), after, 65536) != 0) fail("a cell outside the window changed");
  if (!untouched(other)) fail("the other adapter's memory changed");
}

void freeRun(Input &in) {
  // Every buffer lives to the end of the run: the saved window may still
  // point at an earlier one.
  std::vector<std::vector<std::uint8_t>> buffers;
  bool onVideo = false;
  auto drawWindow = [&]() {
    std::uint8_t kind = in.byte();
    FarPointer target = nullFarPointer;
    if (kind & 1) {
      // A buffer of its own, of any size up to a little more than a screen.
      buffers.emplace_back(in.word() % 4200, 0);
      std::vector<std::uint8_t> &buffer = buffers.back();
      target = farBuffer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    }
    std::uint16_t left = in.byte(), top = in.byte(), right = in.byte(), bottom = in.byte();
    setWindow(target, left, top, right, bottom, (kind >> 1) & 1);
  };
  auto noteTarget = [&]() {
    if (isNullFar(consoleState.window.buffer)) onVideo = true;
  };
  drawWindow();
  setCursor(in.byte(), in.byte());
  setAnsiMode(ansiOn ? 1 : 0);
  while (in.more()) {
    std::uint8_t op = in.byte();
    switch (op % 12) {
      case 0:
      case 1: noteTarget(); writeDrawn(in); break;
      case 2: noteTarget(); printDrawn(in, false, 0, 0); break;
      case 3:
        ansiOn = !ansiOn;
        setAnsiMode(ansiOn ? 1 : 0);
        break;
      case 4: {
        noteTarget();
        std::uint16_t column = in.byte(), row = in.byte();
        setPrintOrigin(in.byte(), in.byte());
        printDrawn(in, true, column, row);
        break;
      }
      case 5: noteTarget(); clearToEndOfLine(); break;
      case 6: setTextAttribute(in.byte()); break;
      case 7: drawWindow(); break;
      case 8: restoreWindow(); break;
      case 9: setCursor(in.byte(), in.byte()); break;
      case 10: setCursorTracking(in.byte() & 1); break;
      default: restoreCursor(); break;
    }
  }
  // The windows may point at the buffers, which go now.
  setWindow(nullFarPointer, 0, 0, 79, 24, 1);
  setWindow(nullFarPointer, 0, 0, 79, 24, 1);
  if (!onVideo && (!untouched(0xB800) || !untouched(0xB000))) fail("output into a buffer reached video memory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 8) return 0;
  Input in{data, size, 0};
  std::uint8_t mode = in.byte();
  freshConsole(mode);
  ansiOn = (mode & 1) != 0;
  drawnText.assign(data, data + size);
  drawnText.push_back('\0');
  if ((mode & 0x02) == 0)
    checkedRun(in);
  else
    freeRun(in);
  return 0;
}
