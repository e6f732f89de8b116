// The terminal's test seam: draw onto another file descriptor at a given size.
// Not part of the installed interface: tests and fuzzers only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/terminal.h"

namespace zunpak {

// --- Test seam ------------------------------------------------------------

// Draws onto `fd` from now on instead of standard error (fd -1: draw
// nowhere).  The next refresh clears the terminal and draws every cell.
// `columns` and `rows` are the terminal's size; 0 asks the terminal (again
// after every SIGWINCH).
void terminalAttach(int fd, int columns = 0, int rows = 0);

}  // namespace zunpak
