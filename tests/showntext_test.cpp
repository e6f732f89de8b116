// Formatting into fixed storage with the values' control characters shown
// in caret form: the standard library's conversions come out as they
// would from snprintf, only the values' control characters change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/showntext.h"

using namespace zunpak;

namespace {

std::string shown(const char *format, ...) {
  char out[256];
  std::va_list values;
  va_start(values, format);
  std::size_t n = formatShownV(out, sizeof out, format, values);
  va_end(values);
  EXPECT_EQ(n, std::strlen(out));
  return out;
}

TEST(ShownText, ControlCharactersOfValuesTakeCaretForm) {
  struct Case {
    const char *value;
    const char *expected;
  } cases[] = {
      {"A\r\n,MSG:X/1", "[A^M^J,MSG:X/1]"},
      {"a\tb", "[a^Ib]"},
      {"\x1b[2J", "[^[[2J]"},
      {"x\x7fy", "[x^?y]"},
      {"\x01\x07\x1f", "[^A^G^_]"},
      {"\x20~\x80\xdb\xff", "[ ~\x80\xdb\xff]"},  // the PC's own characters stay
      {"C:\\MSGS\\^M", "[C:\\MSGS\\^M]"},           // '\' and '^' stay as they are
      {"", "[]"},
  };
  for (const Case &c : cases) EXPECT_EQ(shown("[%s]", c.value), c.expected) << c.value;
}

TEST(ShownText, FormatsItsOwnTextAsItIs) {
  EXPECT_EQ(shown("TFSCAN:  Path too long:\n\"%s\"", "P\nQ"), "TFSCAN:  Path too long:\n\"P^JQ\"");
  EXPECT_EQ(shown("\a%c%c|", '\r', 'z'), "\a^Mz|");
  EXPECT_EQ(shown("100%% %q %"), "100% %q %");  // no conversion: copied as it stands
}

TEST(ShownText, ConversionsAsTheStandardLibraryWritesThem) {
  char expected[256];
  std::snprintf(expected, sizeof expected, "%05d|%x|%-4s|%5.2s|%ld|%llu|%zu|%*d|%.*s|%+.3f|%04X",
                -42, 0xab, "ab", "xyz", -70000L, 1ULL << 40, sizeof(int), -6, 7, 2, "abc",
                2.5, 0xbeef);
  EXPECT_EQ(shown("%05d|%x|%-4s|%5.2s|%ld|%llu|%zu|%*d|%.*s|%+.3f|%04X", -42, 0xab, "ab", "xyz",
                  -70000L, 1ULL << 40, sizeof(int), -6, 7, 2, "abc", 2.5, 0xbeef),
            expected);
  // A width pads for the value's own characters, then the value is shown.
  EXPECT_EQ(shown("%-6s|%6s|%.2s", "a\tb", "\r", "\n\n\n"), "a^Ib   |     ^M|^J^J");
}

// A caret pair is never split, and nothing follows a value that was cut.
TEST(ShownText, CutsCleanlyAtTheEndOfItsRoom) {
  struct Case {
    std::size_t size;
    const char *format;
    const char *value;
    const char *expected;
  } cases[] = {
      {8, "ab%s|", "\r\r\r\r", "ab^M^M"},  // a pair would reach the NUL's place
      {8, "ab%s|", "x\r\r\r", "abx^M^M"},
      {8, "ab%s|", "\r\r|", "ab^M^M|"},
      {8, "ab%s|", "\r\r", "ab^M^M|"},
      {8, "ab%s|xyz", "\r", "ab^M|xy"},
      {3, "abcdef%s", "\r", "ab"},
      {1, "%s", "x", ""},
  };
  for (const Case &c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    std::size_t n = formatShown(out, c.size, c.format, c.value);
    EXPECT_STREQ(out, c.expected) << c.size << " " << c.format;
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_EQ(out[c.size], '#');  // nothing written past the room
  }
  char line[8] = "ab";
  EXPECT_EQ(appendShown(line, sizeof line, 2, "\t\t\t"), 6u);
  EXPECT_STREQ(line, "ab^I^I");
}

}  // namespace
