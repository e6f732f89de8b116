// screenPrintf's own format language, fields, printAt and its origin.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "screen/console.h"
#include "screen/format.h"
#include "screentest.h"
#include "platform/videomemory.h"

using namespace zunpak;

namespace {

// What the last call printed on row 0: from column 0 to the cursor.
std::string printed() {
  // The cursor must still be on row 0: the text ends one column before it, so output that wraps or
  // breaks the line can't be read back this way.
  return rowText(0, 0, biosColumn() - 1);
}

}  // namespace

// `value` is passed in every case, even where the format has no conversion that takes it.
struct NumberCase {
  const char *format;
  int value;
  const char *expected;
};

TEST(Format, NumberConversions) {
  // Values count as 16 bits, so 0x8000 prints as -32768 and 0x10005 as 5. Zero padding goes before
  // the sign (00-42), and a precision keeps only the leading digits (987 becomes 98). Widths wrap
  // at 256: %256d pads nothing, and %300d fills 300 - 256 = 44 columns.
  const NumberCase cases[] = {
      {"%d", 0, "0"},          {"%d", -1, "-1"},          {"%d", 32767, "32767"},
      {"%d", 0x8000, "-32768"}, {"%u", 0xFFFF, "65535"},  {"%u", 0, "0"},
      {"%u", 100, "100"},      {"%d", 0x10005, "5"},      {"%d", 1000, "1000"},
      {"%x", 0xA0, "A0"},      {"%X", 0x7B, "7B"},        {"%x", 0, "0"},
      {"%x", 0x1C0, "1C0"},    {"%x", 0xFFFF, "FFFF"},    {"%x", 0x0F00, "F00"},
      {"%5d", 42, "   42"},    {"%-5d", 42, "42   "},     {"%05d", 42, "00042"},
      {"%05d", -42, "00-42"},  {"%5.2d", 987, "   98"},   {"%2d", 12345, "12345"},
      {"%-05d", 7, "7    "},   {"%0-5d", 7, "%0-5d"},     {"%5-d", 7, "%5-d"},
      {"%3c", 'A', "  A"},     {"%c", 'A', "A"},          {"%c", 0x141, "A"},
      {"[%c]", 0, "[]"},       {"%%", 1, "%"},            {"%5%", 1, "%"},
      {"%q", 1, "q"},          {"%ld", 1, "ld"},          {"100%", 1, "100%"},
      {"%-", 1, "%-"},         {"%10d", 3, "         3"}, {"%256d", 3, "3"},
      {"%300d", 3, "                                           3"},
      {"%.0d", 5, "5"},        {"%-x|", 0xAB, "AB|"},     {"%-%d", 5, "%d"},
  };
  for (const NumberCase &c : cases) {
    // Blanking the row first keeps an earlier case's characters from passing for this one's
    // output; 60 blanks stay within the row.
    setCursor(0, 0);
    screenPrintf("%s", std::string(60, ' ').c_str());
    setCursor(0, 0);
    EXPECT_EQ(screenPrintf(c.format, c.value), 1);
    EXPECT_EQ(printed(), c.expected) << c.format << " of " << c.value;
  }
}

struct TextCase {
  const char *format;
  const char *value;
  const char *expected;
};

TEST(Format, TextConversions) {
  // A precision of 0, or a bare point, cuts nothing. A null pointer prints as an empty text, yet
  // is still padded to its width.
  const TextCase cases[] = {
      {"%s", "abc", "abc"},        {"%5.3s", "abcdef", "  abc"}, {"%-5.3s", "abcdef", "abc  "},
      {"%.3s", "abcdef", "abc"},   {"%8.3s", "ab", "      ab"},  {"%5.0s", "ab", "ab"},
      {"%5.s", "ab", "ab"},        {"%05s", "ab", "000ab"},      {"%-4s|", "ab", "ab  |"},
      {"<%s>", "", "<>"},          {"%1s", "abc", "abc"},        {"%.5s", "ab", "ab"},
      {"%s", nullptr, ""},         {"%3s", nullptr, "   "},      {"%2.1s", "xyz", " x"},
  };
  for (const TextCase &c : cases) {
    setCursor(0, 0);
    screenPrintf("%s", std::string(60, ' ').c_str());
    setCursor(0, 0);
    screenPrintf(c.format, c.value);
    // The null case needs a substitute here, as a null pointer must not be streamed as text.
    EXPECT_EQ(printed(), c.expected) << c.format << " of " << (c.value ? c.value : "null");
  }
}

TEST(Format, ValuesAreTakenInOrderAndUnrecognisedTakeNone) {
  // %q and %5-d take no value, so 12 goes to %d, "ab" to %s and 'z' to %c.
  screenPrintf("%q%d|%5-d|%s|%c", 12, "ab", 'z');
  EXPECT_EQ(printed(), "q12|%5-d|ab|z");
}

TEST(Format, EmptyFormatReadsAndWritesTheCursorOnce) {
  setCursor(7, 3);
  std::uint32_t reads = cursorReadCount();
  std::uint32_t moves = cursorMoveCount();
  EXPECT_EQ(screenPrintf(""), 1);
  EXPECT_EQ(cursorReadCount(), reads + 1);
  EXPECT_EQ(cursorMoveCount(), moves + 1);
  // Even with a line break inside, the whole call costs one read and one move.
  screenPrintf("a longer line\nand another");
  EXPECT_EQ(cursorReadCount(), reads + 2);
  EXPECT_EQ(cursorMoveCount(), moves + 2);
}

TEST(Format, TextGoesThroughTheCharacterPathButStrayConversionsDoNot) {
  screenPrintf("%s|", "one\ntwo");
  EXPECT_EQ(rowText(0, 0, 2), "one");
  EXPECT_EQ(rowText(1, 0, 3), "two|");
  setCursor(0, 5);
  // Here the line feed follows a %, so it is stored as a character cell and the cursor stays on
  // row 5.
  screenPrintf("a%\nb");
  EXPECT_EQ(rowText(5, 0, 2), "a\nb");
  EXPECT_EQ(biosRow(), 5);
}

// The length of a text is counted in full, so a precision cuts long texts
// and a width does not pad them.
TEST(Format, LongTextsWithWidthOrPrecision) {
  std::string text(300, 'w');
  // 100 characters fill row 0 and columns 0-19 of row 1, which puts the bar at column 20.
  screenPrintf("%.100s|", text.c_str());
  EXPECT_EQ(biosColumn(), 21);
  EXPECT_EQ(biosRow(), 1);
  EXPECT_EQ(charAt(20, 1), '|');
  setCursor(0, 10);
  // 300 is three full rows and 60 more, so the bar lands at column 60 of row 13.
  screenPrintf("%50s|", text.c_str());
  EXPECT_EQ(biosColumn(), 61);
  EXPECT_EQ(biosRow(), 13);
  EXPECT_EQ(charAt(0, 10), 'w');
}

TEST(Format, PrintAtUsesTheOriginAndRemembersTheCursor) {
  setCursor(3, 4);
  setPrintOrigin(12, 10);
  // Column 12 + 2 and row 10 + 1 give the start at 14, 11.
  EXPECT_EQ(printAt(2, 1, "at %d", 5), 1);
  EXPECT_EQ(rowText(11, 14, 17), "at 5");
  restoreCursor();
  EXPECT_EQ(biosColumn(), 3);
  EXPECT_EQ(biosRow(), 4);
}

TEST(Format, PrintAtPassesOnSixWords) {
  // A text uses two of the six words and a number one. Three texts use them up and the fourth
  // prints nothing; a seventh number reads as 0; after five numbers the one word left can't hold a
  // text.
  printAt(0, 0, "%s%s%s%s|", "a", "b", "c", "d");
  EXPECT_EQ(printed(), "abc|");
  printAt(0, 1, "%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(rowText(1, 0, 6), "1234560");
  printAt(0, 2, "%d%d%d%d%d%s.", 1, 2, 3, 4, 5, "x");
  EXPECT_EQ(rowText(2, 0, 5), "12345.");
}

namespace {

int printBoth(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  int result = screenPrintfV(format, args);
  va_end(args);
  return result;
}

}  // namespace

TEST(Format, ListFormPassesTheValuesOn) {
  EXPECT_EQ(printBoth("%s %d %X", "list", -7, 0xBEEF), 1);
  EXPECT_EQ(printed(), "list -7 BEEF");
}

TEST(Format, PrintsInTheCurrentAttributeAndWindow) {
  // The field's five columns start at 68, so three blanks reach the window's right edge at 70 and
  // the rest continues at column 12 of row 11.
  setWindow(nullFarPointer, 12, 10, 70, 14, 0);
  setCursor(68, 10);
  setTextAttribute(0x4F);
  screenPrintf("%5d", 1);
  EXPECT_EQ(rowText(10, 68, 70), "   ");
  EXPECT_EQ(rowText(11, 12, 13), " 1");
  EXPECT_EQ(attrAt(13, 11), 0x4F);
}
