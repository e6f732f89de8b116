// The terminal that plays the PC's display.  When standard error is a
// terminal, the visible 80 x 25 cells of the active video memory are drawn
// on it: each character as its code-page-437 glyph in UTF-8, each attribute
// as SGR colours (foreground, background, intensity, blink), and the
// terminal's cursor where the BIOS cursor is (hidden when its shape hides
// it).  Only the cells that changed since the last drawing are sent.  The
// first drawing clears the terminal; at the end of the program the
// attributes are reset, the cursor is shown and left below the drawn screen.
// When standard error is not a terminal nothing is drawn.
#pragma once
#include <cstdint>

// Draws what changed on the screen now.  The console calls it after every
// output call; code that writes video memory by other means, or waits,
// calls it before waiting.
void terminalRefresh();

// Rings the terminal's bell (BEL), if a terminal is attached.
void terminalBell();

// The UTF-8 text of the code-page-437 glyph of `code` (0x00 and 0xFF show
// as spaces; 0x01 smiley ... 0x7F house).
const char *cp437Glyph(std::uint8_t code);

// --- Test seam ------------------------------------------------------------

// Draws onto `fd` from now on instead of standard error (fd -1: draw
// nowhere).  The next refresh clears the terminal and draws every cell.
// `columns` and `rows` are the terminal's size; 0 asks the terminal.
void terminalAttach(int fd, int columns = 0, int rows = 0);

// True when drawings go to a terminal.
bool terminalAttached();
