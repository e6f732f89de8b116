// Screen images and opening boxes.  A screen image is an array of
// ScreenCell laid out like the 80-column screen: image row y, column x is
// cell y * 80 + x, whatever the width of the part used, so an image used
// with the rectangle (left, top, right, bottom) holds bottom * 80 + right
// + 1 cells.  A rectangle of it is copied straight into video memory,
// opening from its centre: each frame shows the image's four corners, the
// columns open two at a time and the rows one at a time, and every frame
// is shown on the terminal and followed by a 10 ms wait (of 0 ms when no
// terminal shows the screen).  A shadow may
// darken the cells two columns to the right of and one row below the box.
//
// Rectangles are inclusive.  An empty rectangle (right < left or bottom <
// top) or one starting left of column 0 or above row 0 of the image draws
// nothing.  Cells of the box or its shadow that fall off the 80 x 25
// screen are not drawn.
#pragma once
#include <cstdint>

#include "console.h"

namespace zunpak {

// Nonzero (the start value): boxes open frame by frame; 0: in one frame.
extern std::int16_t boxAnimation;

// Sets the print origin to (column, row), then draws the image's rectangle
// with its top-left cell at (column, row), and the shadow when `shadow` is
// nonzero.
void openImageBox(const ScreenCell *image, std::int16_t left, std::int16_t top,
                  std::int16_t right, std::int16_t bottom, std::int16_t column,
                  std::int16_t row, std::int16_t shadow);

void showImageBox(const ScreenCell *image, std::int16_t left, std::int16_t top,
                  std::int16_t right, std::int16_t bottom, std::int16_t column,
                  std::int16_t row);
void showImageBoxNoShadow(const ScreenCell *image, std::int16_t left, std::int16_t top,
                          std::int16_t right, std::int16_t bottom, std::int16_t column,
                          std::int16_t row);
// The box lands where it stands in a full-screen image; with a shadow.
void showImageBoxInPlace(const ScreenCell *image, std::int16_t left, std::int16_t top,
                         std::int16_t right, std::int16_t bottom);

}  // namespace zunpak
