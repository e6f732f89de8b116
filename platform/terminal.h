// The terminal that plays the PC's display.  When standard error is a
// terminal, the 80 x 25 cells of the active video memory are drawn on it:
// each character as its code-page-437 glyph in UTF-8, each attribute as SGR
// colours (foreground, background, intensity, blink) or, in video mode 7,
// as the monochrome adapter showed it (underline, reverse, bright, blink,
// invisible), and the terminal's cursor where the BIOS cursor is (hidden
// when its shape hides it).  Only the cells that changed since the last
// drawing are sent, from a fixed buffer with write(2): drawing never
// allocates, so the fatal-error alert can be drawn with the heap gone.
//
// A terminal smaller than 80 x 25 shows the part of the screen that holds
// the cursor (the view follows it); when output lay outside it, the end of
// the run says once that the terminal is smaller than 80 x 25.  A
// resized terminal (SIGWINCH) is cleared and drawn again, whole, at the next
// refresh.  When the program ends -- normally, through a fatal stop, or by a
// signal that ends it -- the attributes are reset, the cursor is shown and
// stands at the start of the line after the last row that holds output or
// the cursor, so the shell's prompt follows the text.  When standard error
// is not a terminal nothing is drawn.
//
// When the whole screen scrolls up a row, the row that leaves the top is
// not lost: on a terminal of 25 rows that shows all 80 columns, the
// terminal scrolls too (a line feed at its last row), so the row goes into
// its own scrollback; and, when asked, the row's text goes to standard
// output as it leaves.
#pragma once
#include <cstdint>

namespace zunpak {

// Draws what changed on the screen now.  The console calls it after every
// output call; code that writes video memory by other means, or waits,
// calls it before waiting.
void terminalRefresh();

// The console calls it when the whole 80 x 25 screen is about to scroll up
// one row, the rows still in place: the top row is the one that leaves.
void terminalScreenScrollsUp();

// From now on (when `on`), each row that leaves the top of the screen is
// written to standard output as it goes, as one line of UTF-8 text
// without its trailing blanks (cells that show nothing are blanks).
void terminalCopyScrolledRows(bool on);

// True when a row could not be written to standard output.
bool terminalScrolledRowsFailed();

// Rings the terminal's bell (BEL), if a terminal is attached.
void terminalBell();

// The UTF-8 text of the code-page-437 glyph of `code` (0x00 and 0xFF show
// as spaces; 0x01 smiley ... 0x7F house).
const char *cp437Glyph(std::uint8_t code);

// True when standard output is a terminal (a program that also writes its
// screen as text writes it only to a redirection).
bool standardOutputIsTerminal();

// How video mode 7 shows an attribute.
enum MonoLook : std::uint8_t {
  MonoNormal,     // light grey on black
  MonoUnderline,  // foreground 1: underlined
  MonoReverse,    // foreground 0 on background 7: black on light grey
  MonoInvisible,  // foreground and background 0 (0x00, 0x08, 0x80, 0x88)
};

// The look of `attribute` on the monochrome display; its intensity bit
// brightens and its blink bit blinks every look but MonoInvisible.
MonoLook monoLook(std::uint8_t attribute);

// For a stop signal's handler (async-signal-safe): the terminal is left as
// at the end of the program, for the shell; terminalResume, on continuing,
// has the next refresh clear it and draw the whole screen again.  Without
// another handler for SIGTSTP the terminal installs these itself.
void terminalSuspend();
void terminalResume();

// True when drawings go to a terminal.
bool terminalAttached();

}  // namespace zunpak
