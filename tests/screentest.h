// Helpers for the console tests: cells and the cursor as the display sees
// them, and text sent through the character path.  Including it keeps the
// terminal from being drawn on while the tests run.
#pragma once
#include <cstdint>
#include <string>

#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/output.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

inline const bool screenTestQuiet = (terminalAttach(-1), true);

inline std::uint16_t cellAt(int column, int row) {
  return videoCell(activeVideoSegment(), column, row);
}

inline int charAt(int column, int row) {
  return cellAt(column, row) & 0xFF;
}

inline int attrAt(int column, int row) {
  return cellAt(column, row) >> 8;
}

// Characters of `row` from column `from` through `to`.
inline std::string rowText(int row, int from = 0, int to = 79) {
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(charAt(column, row));
  return text;
}

inline int biosColumn() {
  return videoCursorPosition() & 0xFF;
}

inline int biosRow() {
  return videoCursorPosition() >> 8;
}

// One output call of raw bytes through writeChar.
inline void type(const std::string &bytes) {
  writeCharacters(bytes.data(), bytes.size());
}

// Fills rows `top` through `bottom`, columns 0-79, with letters: row r
// holds the letter 'A' + r.
inline void fillRows(int top, int bottom) {
  std::uint8_t *area = videoArea(activeVideoSegment());
  for (int row = top; row <= bottom; ++row) {
    for (int column = 0; column < 80; ++column) {
      area[(row * 80 + column) * 2] = static_cast<std::uint8_t>('A' + row);
    }
  }
}
