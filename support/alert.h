// The alert box of the fatal-error handler as a screen image: 67 x 9 cells
// used from an image with the usual 80-cell row stride (rows 0-7 whole,
// row 8 up to column 66: 707 cells).  An outer frame two cells wide on the
// sides in blinking yellow on magenta, an inner frame in yellow on red, and
// an interior of 61 x 5 cells in bright white on red.  The handler changes
// its attributes in place for monochrome displays and for a box that does
// not blink; the changes stay for every later showing.
#pragma once
#include <array>

#include "../screen/console.h"

namespace zunpak {

constexpr int kAlertImageCells = 8 * 80 + 67;

extern std::array<ScreenCell, kAlertImageCells> alertImage;

}  // namespace zunpak
