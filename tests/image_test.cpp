// Screen images opening as boxes: every frame and the shadow, cell by
// cell, against a model of what the screen must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/image.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

const std::uint16_t kSegment = 0xB800;
const ScreenCell kBackground = 0xF0B1;  // a shade in white on white, blinking

using Screen = std::vector<ScreenCell>;  // 80 x 25, row by row

// A full-screen image whose every cell differs from the others.
std::vector<ScreenCell> numberedImage() {
  std::vector<ScreenCell> image(2000);
  for (int k = 0; k < 2000; ++k) image[k] = static_cast<ScreenCell>(0x1000 + k);
  return image;
}

Screen currentScreen() {
  Screen s(2000);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) s[y * 80 + x] = videoCell(kSegment, x, y);
  return s;
}

void fillScreen(ScreenCell cell) {
  FarPointer screen = videoMemory();
  for (int k = 0; k < 2000; ++k) farStoreCell(screen, static_cast<std::uint16_t>(k * 2), cell);
}

struct Box {
  int left, top, right, bottom, column, row;
};

bool onScreen(int x, int y) { return x >= 0 && x < 80 && y >= 0 && y < 25; }

// The screen once frame (i, j) has been drawn over `before`: the part of
// the box around its centre, i columns to either side and j rows above and
// below, each side showing the image's corner on that side.  Where the
// halves overlap (odd sizes), the copy made later wins: the right half's
// column always; the centre row comes from the upper half (copied last,
// at k = j - 1) unless j is 1, when the lower half's copy follows it.
Screen frameModel(const Screen &before, const std::vector<ScreenCell> &image, const Box &b, int i,
                  int j) {
  Screen s = before;
  int w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  int cx = b.column + w / 2, cy = b.row + h / 2;
  for (int y = cy - j + h % 2; y < cy + j; ++y) {
    for (int x = cx - i + w % 2; x < cx + i; ++x) {
      if (!onScreen(x, y)) continue;
      int ix = x < cx ? b.left + (x - (cx - i + w % 2)) : b.right - i + 1 + (x - cx);
      bool upper = y < cy || (y == cy && h % 2 == 1 && j > 1);
      int iy = upper ? b.top + (y - (cy - j + h % 2)) : b.bottom - j + 1 + (y - cy);
      s[y * 80 + x] = image[iy * 80 + ix];
    }
  }
  return s;
}

// Darkens the two columns right of the box from one row down, and the row
// below it from two columns in.
Screen shadowModel(const Screen &drawn, const Box &b) {
  Screen s = drawn;
  int r = b.column + b.right - b.left, bottom = b.row + b.bottom - b.top;
  auto darken = [&](int x, int y) {
    if (onScreen(x, y)) s[y * 80 + x] &= 0x07FF;
  };
  for (int x = b.column + 2; x <= r; ++x) darken(x, bottom + 1);
  for (int y = b.row + 1; y <= bottom + 1; ++y) {
    darken(r + 1, y);
    darken(r + 2, y);
  }
  return s;
}

std::vector<Screen> framesSeen;
void recordFrame(std::uint16_t ms) {
  EXPECT_EQ(ms, 10);
  framesSeen.push_back(currentScreen());
}

// The screen is shown (on /dev/null), so frames are paced; the waits are
// counted and skipped.
void prepare() {
  static int shown = open("/dev/null", O_WRONLY);
  terminalAttach(shown, 80, 25);
  clockSkipWaits(true);
  clockObserveWaits(recordFrame);
  framesSeen.clear();
  fillScreen(kBackground);
}

// Draws the box, then checks every frame and the final screen.
void checkBox(const Box &b, bool shadow, const char *name) {
  SCOPED_TRACE(name);
  std::vector<ScreenCell> image = numberedImage();
  prepare();
  Screen before = currentScreen();
  std::vector<std::uint8_t> offScreen(videoArea(kSegment) + 4000, videoArea(kSegment) + 65536);
  openImageBox(image.data(), static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top),
               static_cast<std::int16_t>(b.right), static_cast<std::int16_t>(b.bottom),
               static_cast<std::int16_t>(b.column), static_cast<std::int16_t>(b.row),
               shadow ? 1 : 0);
  int halfW = (b.right - b.left + 2) / 2, halfH = (b.bottom - b.top + 2) / 2;
  int frames = boxAnimation != 0 ? std::max((halfW + 1) / 2, halfH) : 1;
  ASSERT_EQ(static_cast<int>(framesSeen.size()), frames);
  int i = boxAnimation != 0 ? 0 : halfW - 1, j = boxAnimation != 0 ? 0 : halfH - 1;
  for (int f = 0; f < frames; ++f) {
    i = std::min(i + 2, halfW);
    j = std::min(j + 1, halfH);
    ASSERT_EQ(framesSeen[f], frameModel(before, image, b, i, j)) << "frame " << f;
  }
  Screen last = frames > 0 ? framesSeen.back() : before;
  EXPECT_EQ(currentScreen(), shadow ? shadowModel(last, b) : last);
  EXPECT_TRUE(std::equal(offScreen.begin(), offScreen.end(), videoArea(kSegment) + 4000))
      << "video memory beyond the screen was written";
}

TEST(ImageBox, AlertBoxWorkedCase) {
  checkBox({0, 0, 66, 8, 7, 8}, true, "alert");
  EXPECT_EQ(framesSeen.size(), 17u);
  std::vector<ScreenCell> image = numberedImage();
  Screen s = currentScreen();
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 80; ++x) {
      ScreenCell cell = s[y * 80 + x];
      bool inBox = x >= 7 && x <= 73 && y >= 8 && y <= 16;
      bool inShadow = (y == 17 && x >= 9 && x <= 75) || ((x == 74 || x == 75) && y >= 9 && y <= 17);
      if (inBox) EXPECT_EQ(cell, image[(y - 8) * 80 + x - 7]) << x << "," << y;
      else if (inShadow) EXPECT_EQ(cell, kBackground & 0x07FF) << x << "," << y;
      else EXPECT_EQ(cell, kBackground) << x << "," << y;
    }
  }
  // The first frame is 3 x 1 at the centre: the bottom corners, meeting
  // at column 40, where the right-hand copy wins.
  EXPECT_EQ(framesSeen[0][12 * 80 + 39], image[8 * 80 + 0]);
  EXPECT_EQ(framesSeen[0][12 * 80 + 40], image[8 * 80 + 65]);
  EXPECT_EQ(framesSeen[0][12 * 80 + 41], image[8 * 80 + 66]);
  EXPECT_EQ(framesSeen[0][12 * 80 + 38], kBackground);
  EXPECT_EQ(framesSeen[0][11 * 80 + 40], kBackground);
}

TEST(ImageBox, FramesAndShadowsAcrossShapesAndPlaces) {
  struct {
    const char *name;
    Box box;
  } cases[] = {
      {"one column wide", {5, 3, 5, 9, 10, 2}},
      {"one row high", {0, 4, 20, 4, 3, 20}},
      {"one cell", {7, 7, 7, 7, 0, 0}},
      {"even width and height", {0, 0, 9, 5, 30, 10}},
      {"odd width, even height", {2, 2, 12, 7, 40, 3}},
      {"tall and narrow", {0, 0, 2, 20, 1, 1}},
      {"bottom row 24", {0, 0, 9, 4, 10, 20}},
      {"bottom row 23", {0, 0, 9, 4, 10, 19}},
      {"right column 78", {0, 0, 9, 4, 69, 5}},
      {"right column 77", {0, 0, 9, 4, 68, 5}},
      {"right column 79", {0, 0, 9, 4, 70, 5}},
      {"bottom-right corner", {0, 0, 9, 4, 70, 20}},
      {"past the right and bottom edges", {0, 0, 19, 9, 70, 20}},
      {"past the left and top edges", {0, 0, 19, 9, -5, -3}},
      {"shadow only on screen", {0, 0, 3, 3, -5, 0}},
      {"wholly off the screen", {0, 0, 19, 9, 200, 100}},
      {"far above and left", {0, 0, 19, 9, -30000, -30000}},
      {"whole screen", {0, 0, 79, 24, 0, 0}},
  };
  for (const auto &c : cases) {
    checkBox(c.box, true, c.name);
    checkBox(c.box, false, c.name);
  }
}

TEST(ImageBox, WithoutAnimationOneFrameAndOneWait) {
  boxAnimation = 0;
  checkBox({0, 0, 66, 8, 7, 8}, true, "alert in one frame");
  checkBox({0, 0, 0, 0, 40, 12}, true, "one cell in one frame");
  checkBox({3, 1, 50, 1, 2, 2}, false, "one row in one frame");
  boxAnimation = 1;
}

TEST(ImageBox, EmptyOrInvalidRectanglesDrawNothing) {
  std::vector<ScreenCell> image = numberedImage();
  const Box boxes[] = {{5, 5, 4, 9, 10, 10}, {5, 5, 9, 4, 10, 10}, {-1, 0, 5, 5, 10, 10},
                       {0, -1, 5, 5, 10, 10}};
  for (const Box &b : boxes) {
    prepare();
    Screen before = currentScreen();
    openImageBox(image.data(), static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top),
                 static_cast<std::int16_t>(b.right), static_cast<std::int16_t>(b.bottom),
                 static_cast<std::int16_t>(b.column), static_cast<std::int16_t>(b.row), 1);
    EXPECT_TRUE(framesSeen.empty());
    EXPECT_EQ(currentScreen(), before);
  }
}

TEST(ImageBox, InPlaceLandsWhereTheRectangleStands) {
  std::vector<ScreenCell> image = numberedImage();
  prepare();
  showImageBoxInPlace(image.data(), 10, 5, 30, 12);
  for (int y = 5; y <= 12; ++y)
    for (int x = 10; x <= 30; ++x) EXPECT_EQ(videoCell(kSegment, x, y), image[y * 80 + x]);
  EXPECT_EQ(videoCell(kSegment, 31, 13), kBackground & 0x07FF);  // with a shadow
  EXPECT_EQ(videoCell(kSegment, 9, 5), kBackground);
}

TEST(ImageBox, VariantsSetThePrintOriginAndTheShadow) {
  std::vector<ScreenCell> image = numberedImage();
  prepare();
  showImageBoxNoShadow(image.data(), 0, 0, 9, 4, 20, 5);
  EXPECT_EQ(videoCell(kSegment, 30, 6), kBackground);
  showImageBox(image.data(), 0, 0, 9, 4, 50, 5);
  EXPECT_EQ(videoCell(kSegment, 60, 6), kBackground & 0x07FF);
  printAt(2, 1, "Q");  // relative to the last box's top-left cell
  EXPECT_EQ(videoCell(kSegment, 52, 6) & 0xFF, 'Q');
}

// The frames wait their 10 ms also when no terminal shows the screen.
TEST(ImageBox, UnshownScreenFramesWaitAsShownOnes) {
  terminalAttach(-1);
  clockSkipWaits(true);
  std::vector<std::uint16_t> lengths;
  static std::vector<std::uint16_t> *seen = &lengths;
  clockObserveWaits([](std::uint16_t ms) { seen->push_back(ms); });
  std::vector<ScreenCell> image = numberedImage();
  showImageBox(image.data(), 0, 0, 66, 8, 7, 8);
  EXPECT_EQ(lengths, std::vector<std::uint16_t>(17, 10));
}

}  // namespace
