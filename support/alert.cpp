/*
 * Builds the alert box picture at compile time: buildAlertImage walks the cell indexes and
 * alertCell picks each character and attribute from its row and column.
 */
#include "support/alert.h"

namespace zunpak {

namespace {

const std::uint8_t kFullBlock = 0xDB;
const std::uint8_t kUpperHalf = 0xDF;
const std::uint8_t kLowerHalf = 0xDC;
const std::uint8_t kSpace = 0x20;

const std::uint8_t kOuterFrame = 0xDE;  // yellow on magenta, blinking
const std::uint8_t kInnerFrame = 0x4E;  // yellow on red
const std::uint8_t kInterior = 0x4F;    // bright white on red
const std::uint8_t kUnused = 0x07;      // columns 67-79, never shown

// The attribute goes in the high byte: cell(0xDB, 0x4E) is 0x4EDB.
constexpr ScreenCell cell(std::uint8_t character, std::uint8_t attribute) {
  return static_cast<ScreenCell>((attribute << 8) | character);
}

// Rows 1-7: outer frame, a gap, the inner frame around columns 3-63.
constexpr ScreenCell innerRowCell(int column, ScreenCell middle) {
  if (column == 0 || column == 66) return cell(kFullBlock, kOuterFrame);
  if (column == 1 || column == 65) return cell(kSpace, kOuterFrame);
  if (column == 2 || column == 64) return cell(kFullBlock, kInnerFrame);
  return middle;
}

constexpr ScreenCell alertCell(int row, int column) {
  if (column > 66) return cell(kSpace, kUnused);
  if (row == 0 || row == 8) {
    if (column == 0 || column == 66) return cell(kFullBlock, kOuterFrame);
    // Half blocks make the horizontal bars half a row thick, against the outer edge of the box.
    return cell(row == 0 ? kUpperHalf : kLowerHalf, kOuterFrame);
  }
  if (row == 1) return innerRowCell(column, cell(kUpperHalf, kInnerFrame));
  if (row == 7) return innerRowCell(column, cell(kLowerHalf, kInnerFrame));
  return innerRowCell(column, cell(kSpace, kInterior));
}

constexpr std::array<ScreenCell, kAlertImageCells> buildAlertImage() {
  std::array<ScreenCell, kAlertImageCells> image{};
  // The last index, 706, is row 8, column 66, the bottom right corner.
  for (int k = 0; k < kAlertImageCells; ++k) image[k] = alertCell(k / 80, k % 80);
  return image;
}

}  // namespace

// constinit has the image ready before any code runs, yet leaves it writable, which constexpr
// would not.
constinit std::array<ScreenCell, kAlertImageCells> alertImage = buildAlertImage();

}  // namespace zunpak
