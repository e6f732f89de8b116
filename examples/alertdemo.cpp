// ALERTDEMO: a host program showing the console, the keyboard and the
// fatal-error handler at work.
//
//   alertdemo [--help | --version]
//
// A panel opens from the centre of the screen; every key typed is shown
// with its character code, scan code and readKey value, until Esc or the
// end of the input.  F (or f) raises fatalStop under a recovery point and M
// an out-of-memory stop: the alert box opens, the program resumes at the
// recovery point and says so, and the next key raises a second fatalStop,
// which ends the program with exit status 80 (and a plea to reboot).  With
// no recovery point the status would be 90.  On a terminal the screen is
// drawn on standard error; without one, standard input's bytes are the keys
// and its end reads as Enter, so `printf f | alertdemo` ends by itself.
// --help and --version answer on standard output with status 0.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/keys.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/image.h"
#include "screen/keyboard.h"
#include "screen/output.h"
#include "support/fatal.h"

using namespace zunpak;

namespace {

const int kPanelWidth = 44;
const int kPanelHeight = 11;
const int kPanelColumn = (80 - kPanelWidth) / 2;
const int kPanelRow = 3;
const std::uint8_t kPanelAttribute = 0x1F;  // bright white on blue
const std::uint8_t kFrameAttribute = 0x1B;  // bright cyan on blue

// The panel as a screen image: a double-line frame around a blue field.
ScreenCell panelImage[(kPanelHeight - 1) * 80 + kPanelWidth];

ScreenCell cellOf(std::uint8_t character, std::uint8_t attribute) {
  return static_cast<ScreenCell>((attribute << 8) | character);
}

std::uint8_t frameCharacter(int column, int row) {
  bool top = row == 0, bottom = row == kPanelHeight - 1;
  bool left = column == 0, right = column == kPanelWidth - 1;
  if (top) return left ? 0xC9 : right ? 0xBB : 0xCD;
  if (bottom) return left ? 0xC8 : right ? 0xBC : 0xCD;
  if (left || right) return 0xBA;
  return ' ';
}

void buildPanel() {
  for (int row = 0; row < kPanelHeight; ++row) {
    for (int column = 0; column < kPanelWidth; ++column) {
      std::uint8_t c = frameCharacter(column, row);
      panelImage[row * 80 + column] = cellOf(c, c == ' ' ? kPanelAttribute : kFrameAttribute);
    }
  }
}

void drawPanel() {
  setAnsiMode(1);
  screenPrintf("\x1b[0;37;40m\x1b[2J");
  showImageBox(panelImage, 0, 0, kPanelWidth - 1, kPanelHeight - 1, kPanelColumn, kPanelRow);
  printAt(3, 1, "\x1b[1;33;44mZUNPAK LIBRARY\x1b[0;37;44m - console and keyboard");
  printAt(3, 3, "\x1b[1;37;44mPress keys to see their codes.");
  printAt(3, 4, "\x1b[0;36;44mF\x1b[37m fatalStop, \x1b[36mM\x1b[37m out of memory,");
  printAt(3, 5, "\x1b[36mEsc\x1b[37m or end of input: quit.");
}

// One key: its readKey value, character code and scan code, on the
// panel's last lines.
void showKey(std::uint16_t key) {
  std::uint16_t character = key & 0xFF;
  std::uint16_t shown = character >= 0x20 && character < 0x7F ? character : '.';
  printAt(3, 7, "\x1b[1;32;44mreadKey %4X  char %2X '%c'  scan %2X ", key, character, shown,
          lastScanCode());
  printAt(3, 8, "\x1b[0;37;44m%s", character == 0 ? "an extended key (character code 0)"
                                                  : "                                  ");
}

// Below the alert box, back in the whole screen; then the next key raises
// a second stop, which the handler ends with status 80.
[[noreturn]] void resumeAndStopAgain(int value) {
  restoreWindow();
  setPrintOrigin(0, 0);
  setAnsiMode(1);
  printAt(0, 19, "\x1b[1;32;40mResumed at the recovery point with %d.", value);
  printAt(0, 20, "\x1b[0;37;40mPress any key for a second fatal stop (it ends the program).");
  if (!terminalAttached()) {  // the screen is shown nowhere: say it plainly
    std::printf("Resumed at the recovery point with %d.\n", value);
    std::fflush(stdout);
  }
  readKey();
  fatalStop("SECOND STOP AFTER RESUMING WITH %d", value);
}

void runKeys() {
  for (;;) {
    std::uint16_t key = readKey();
    if (key == 0x1B) return;
    if (key == 'f' || key == 'F') fatalStop("DEMO STOP %d REQUESTED WITH KEY %c", 1, key);
    if (key == 'm' || key == 'M') outOfMemoryStop();
    showKey(key);
    if (keysAtEnd()) return;
  }
}

// 1 when an option was answered (the program then ends with 0), 0 to run.
int answerOption(int argc, char **argv) {
  if (argc < 2) return 0;
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts("alertdemo 1.00");
    return 1;
  }
  if (std::strcmp(argv[1], "--help") != 0) return 0;
  std::puts(
      "usage: alertdemo [--help | --version]\n"
      "Opens a panel and shows the codes of every key typed; Esc or the end of\n"
      "the input quits.  F raises a fatal stop and M an out-of-memory stop under\n"
      "a recovery point; after the program resumes there, the next key's second\n"
      "stop ends it with status 80.  `printf f | alertdemo` runs it all without\n"
      "a terminal.");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (answerOption(argc, argv) != 0) return 0;
  buildPanel();
  drawPanel();
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      break;
    case 49:  // after an out-of-memory stop
      resumeAndStopAgain(49);
    default:  // 70, after fatalStop
      resumeAndStopAgain(70);
  }
  runKeys();
  fatalForgetRecoveryPoint();
  setAnsiMode(1);
  setPrintOrigin(0, 0);
  printAt(0, 22, "\x1b[0;37;40mGoodbye.\n");
  return 0;
}
