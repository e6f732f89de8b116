// Character output: the busy-wait before each character, control
// characters, cells stored at the cursor with an immediate wrap at the
// window's right column and scrolling at its bottom, the PC-speaker bell,
// and the ANSI escape-sequence interpreter (off at start; setAnsiMode).
// The operations without "public" below work on the running cursor of an
// output call in progress (beginOutput / endOutput, screen/console.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zunpak {

// Attribute masks of the m command, indexed by the parameter value:
// new attribute = (current AND sgrAndMask[p]) OR sgrOrMask[p].
extern const std::uint8_t sgrAndMask[50];
extern const std::uint8_t sgrOrMask[50];

// Public: nonzero switches ANSI interpretation on, 0 off.
void setAnsiMode(std::uint16_t on);
// Public: busy-wait passes before each character (0 means 65,536).
void setOutputDelay(std::uint16_t count);
// Public: timer divisor and cycle count of the bell; 0 silences it.
void setBellTone(std::uint16_t value);

// Public: one whole output call that sends `count` bytes through writeChar,
// as text typed to the console.
void writeCharacters(const char *bytes, std::size_t count);

// The full path of one character.
void writeChar(std::uint8_t character);
// Stores the character as a cell and advances, with no delay, no ANSI and
// no control handling.
void writeCellRaw(std::uint8_t character);

void newLine();
void reverseNewLine();
void carriageReturn();
void backspace();
void ringBell();

// The interpreter: one character of a sequence in progress, and the
// command at its final character.
void ansiStep(std::uint8_t character);
void ansiExecute(std::uint8_t command);

}  // namespace zunpak
