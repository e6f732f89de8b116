#include "screen/image.h"

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/format.h"

namespace zunpak {

std::int16_t boxAnimation = 1;

namespace {

const int kColumns = 80;
const int kRows = 25;
const std::uint16_t kFrameWaitMs = 10;

// Where the box goes and how it opens, all in plain int so that nothing
// wraps on the way.
struct BoxPlan {
  int left, top, right, bottom;   // image rectangle
  int column, row;                // destination of its top-left cell
  int lastColumn, lastRow;        // destination of its bottom-right cell
  int halfWidth, halfHeight;      // final half sizes
  int centreColumn, centreRow;
  int oddWidth, oddHeight;
};

BoxPlan planBox(int left, int top, int right, int bottom, int column, int row) {
  BoxPlan p;
  int width = right - left + 1, height = bottom - top + 1;
  p.left = left;
  p.top = top;
  p.right = right;
  p.bottom = bottom;
  p.column = column;
  p.row = row;
  p.lastColumn = column + (right - left);
  p.lastRow = row + (bottom - top);
  p.halfWidth = (width + 1) / 2;
  p.halfHeight = (height + 1) / 2;
  p.centreColumn = column + width / 2;
  p.centreRow = row + height / 2;
  p.oddWidth = width % 2;
  p.oddHeight = height % 2;
  return p;
}

int smaller(int a, int b) { return a < b ? a : b; }

bool onScreen(int column, int row) {
  return column >= 0 && column < kColumns && row >= 0 && row < kRows;
}

std::uint16_t screenOffset(FarPointer screen, int column, int row) {
  return static_cast<std::uint16_t>(screen.offset + (row * kColumns + column) * 2);
}

// `count` cells of image row `imageRow` from `imageColumn` on, to the
// screen from (`column`, `row`) on; cells off the screen are skipped.
void copyRun(FarPointer screen, const ScreenCell *image, int imageRow, int imageColumn,
             int count, int column, int row) {
  if (row < 0 || row >= kRows) return;
  int first = column < 0 ? -column : 0;
  int end = smaller(count, kColumns - column);
  for (int k = first; k < end; ++k) {
    ScreenCell cell = image[(imageRow * kColumns) + imageColumn + k];
    farStoreCell(screen, screenOffset(screen, column + k, row), cell);
  }
}

// One frame: the four corners of the image, i columns wide and j rows
// high each.  Where they meet, the later copy wins.
void drawFrame(FarPointer screen, const ScreenCell *image, const BoxPlan &p, int i, int j) {
  int leftColumn = p.centreColumn - i + p.oddWidth;
  for (int k = 0; k < j; ++k) {
    int upperRow = p.centreRow - j + p.oddHeight + k;
    int lowerImageRow = p.bottom - j + 1 + k;
    copyRun(screen, image, p.top + k, p.left, i, leftColumn, upperRow);
    copyRun(screen, image, p.top + k, p.right - i + 1, i, p.centreColumn, upperRow);
    copyRun(screen, image, lowerImageRow, p.left, i, leftColumn, p.centreRow + k);
    copyRun(screen, image, lowerImageRow, p.right - i + 1, i, p.centreColumn, p.centreRow + k);
  }
}

void darken(FarPointer screen, int column, int row) {
  if (!onScreen(column, row)) return;
  std::uint16_t offset = screenOffset(screen, column, row);
  std::uint16_t cell = farLoadCell(screen, offset);
  farStoreCell(screen, offset, static_cast<std::uint16_t>(cell & 0x07FF));
}

// The bottom strip from two columns in, and the two columns to the right
// from one row down, clipped at row 24 and column 79.
void drawShadow(FarPointer screen, const BoxPlan &p) {
  if (p.lastRow <= kRows - 2) {
    int last = p.lastColumn < kColumns - 1 ? p.lastColumn : kColumns - 1;
    for (int x = p.column + 2 < 0 ? 0 : p.column + 2; x <= last; ++x)
      darken(screen, x, p.lastRow + 1);
  }
  if (p.lastColumn > kColumns - 2) return;
  int lastRow = p.lastRow < kRows - 2 ? p.lastRow : kRows - 2;
  for (int r = p.row < -1 ? -1 : p.row; r <= lastRow; ++r) {
    darken(screen, p.lastColumn + 1, r + 1);
    if (p.lastColumn <= kColumns - 3) darken(screen, p.lastColumn + 2, r + 1);
  }
}

// Each frame waits its 10 ms, whether or not a terminal shows the screen.
void frameWait() { waitMilliseconds(kFrameWaitMs); }

}  // namespace

void openImageBox(const ScreenCell *image, std::int16_t left, std::int16_t top,
                  std::int16_t right, std::int16_t bottom, std::int16_t column,
                  std::int16_t row, std::int16_t shadow) {
  setPrintOrigin(static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row));
  if (right < left || bottom < top || left < 0 || top < 0) return;
  FarPointer screen = videoMemory();
  BoxPlan p = planBox(left, top, right, bottom, column, row);
  int i = 0, j = 0;
  if (boxAnimation == 0) {
    i = p.halfWidth - 1;
    j = p.halfHeight - 1;
  }
  while (i != p.halfWidth || j != p.halfHeight) {
    i = smaller(i + 2, p.halfWidth);
    j = smaller(j + 1, p.halfHeight);
    drawFrame(screen, image, p, i, j);
    terminalRefresh();
    frameWait();
  }
  if (shadow != 0) {
    drawShadow(screen, p);
    terminalRefresh();
  }
}

void showImageBox(const ScreenCell *image, std::int16_t left, std::int16_t top,
                  std::int16_t right, std::int16_t bottom, std::int16_t column,
                  std::int16_t row) {
  openImageBox(image, left, top, right, bottom, column, row, 1);
}

void showImageBoxNoShadow(const ScreenCell *image, std::int16_t left, std::int16_t top,
                          std::int16_t right, std::int16_t bottom, std::int16_t column,
                          std::int16_t row) {
  openImageBox(image, left, top, right, bottom, column, row, 0);
}

void showImageBoxInPlace(const ScreenCell *image, std::int16_t left, std::int16_t top,
                         std::int16_t right, std::int16_t bottom) {
  openImageBox(image, left, top, right, bottom, left, top, 1);
}

}  // namespace zunpak
