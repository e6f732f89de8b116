// The BIOS keyboard (interrupt 16h) on the build platform.  A key is a
// 16-bit word: character code in the low byte, scan code in the high byte;
// an extended key (cursor keys, Home, End, PgUp, PgDn, Ins, Del, F1-F10,
// Shift-Tab) has character code 0.
//
// Keys come from standard input.  When it is a terminal, it is put into raw
// mode on first use (no echo, no line editing; Ctrl-C and Ctrl-Z still send
// their signals) and restored when the program ends, however it ends; the
// usual xterm, VT and Linux-console escape sequences become extended keys.
// When it is not a terminal, its bytes are the keys, escape sequences
// included, and a wait for a key lasts until the next byte comes, however
// long that takes.  Once the input has ended (or when it is closed), every
// wait for a key returns at once with Enter (0x1C0D), so a script that
// gives no input, or closes it, never hangs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zunpak {

// Function 01h: 1 when a key can be read without waiting (it stays there).
// After the end of the input this is always 1 (the Enter that ends waits).
std::uint16_t biosKeyWaiting();

// Function 00h: waits for the next key and removes it.
std::uint16_t biosReadKey();

// True once the input has ended and no key read before is still waiting.
bool keysAtEnd();

// The key word of one input byte, as a PC keyboard would give it (for a
// terminal, 0x7F is the Backspace key).  0x00 gives Ctrl-@, 0x0300.
std::uint16_t keyForByte(std::uint8_t byte, bool fromTerminal);

}  // namespace zunpak
