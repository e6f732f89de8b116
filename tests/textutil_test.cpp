// String helpers: the exact edges that configuration lines and language
// names are matched by.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "msg/textutil.h"

using namespace zunpak;

namespace {

// Expects exactly 1 or 0, not just true or false. A prefix is no match in either direction, and
// "./a.z" differs from "a.z" because the text isn't treated as a path.
TEST(SameText, ComparesWholeTextsIgnoringAsciiCase) {
  struct Case { const char *a, *b; int want; };
  const Case cases[] = {
      {"Abc", "aBC", 1}, {"abc", "abcd", 0}, {"abcd", "abc", 0}, {"", "", 1},
      {"a.z", "A.Z", 1}, {"a.z", "./a.z", 0},
      {"\xC9t\xE9", "\xC9T\xE9", 1},   // high characters only match themselves
      {"\xE9", "\xC9", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(sameText(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// The prefix is the first argument; swapping the two turns the first match into a miss. Case is
// ignored, and an empty prefix fits.
TEST(TextStartsWith, PrefixComesFirst) {
  EXPECT_EQ(textStartsWith("lng", "LNGDSC=x"), 1);
  EXPECT_EQ(textStartsWith("LNGDSC=x", "lng"), 0);
  EXPECT_EQ(textStartsWith("", "anything"), 1);
  // Fails at the third character, '=' against 'T', so a key with its '=' can't match a longer key.
  EXPECT_EQ(textStartsWith("NO=", "NOT=x"), 0);
}

TEST(FirstNonSpace, SkipsSpacesOnly) {
  const char *text = "   \tx";
  // The tab stops the skip at offset 3. Text of spaces alone gives its terminator, not null.
  EXPECT_EQ(firstNonSpace(text), text + 3);
  EXPECT_EQ(*firstNonSpace("  "), '\0');
}

TEST(TrimTrailing, RemovesWhiteSpaceAndCtrlZ) {
  struct Case { std::string in, out; int removed; };
  // `removed` counts the characters cut: the third case loses five, blanks and Ctrl-Z mixed. White
  // space inside the text stays, as the vertical tab in the last case shows.
  const Case cases[] = {
      {"abc \t\r\n\x1A", "abc", 5},
      {"", "", 0},
      {"  \x1A \x1A", "", 5},
      {"abc\xE9  ", "abc\xE9", 2},   // a high character stops the trim
      {"a\vb\f", "a\vb", 1},
  };
  for (const auto &c : cases) {
    char buf[32];
    std::memcpy(buf, c.in.c_str(), c.in.size() + 1);
    // Measured before the trim, while the buffer still holds the whole input.
    EXPECT_EQ(trimmedLength(buf), c.out.size()) << c.in;
    EXPECT_EQ(trimTrailing(buf), c.removed) << c.in;
    EXPECT_EQ(std::string(buf), c.out);
  }
}

// The 'x' fill shows which bytes were touched, and memcmp looks past the terminator where a string
// comparison would stop.
TEST(CopyText, WritesExactlySizeBytes) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Size 5 counts the terminator, so four letters fit. The shorter "Hi" has the rest of its five
  // bytes zeroed.
  copyText(buf, "Hello", 5);
  EXPECT_EQ(std::memcmp(buf, "Hell\0xxx", 8), 0);
  std::memset(buf, 'x', sizeof buf);
  copyText(buf, "Hi", 5);
  EXPECT_EQ(std::memcmp(buf, "Hi\0\0\0xxx", 8), 0);
  std::memset(buf, 'x', sizeof buf);
  copyText(buf, "Hi", 1);
  EXPECT_EQ(std::memcmp(buf, "\0xxxxxxx", 8), 0);
  std::memset(buf, 'x', sizeof buf);
  copyText(buf, "Hi", 0);   // no room at all: nothing written
  EXPECT_EQ(std::memcmp(buf, "xxxxxxxx", 8), 0);
}

TEST(AppendText, StaysWithinSize) {
  char buf[8] = "ab";
  // The size is that of the whole buffer, not the room left: "ab", two more characters and the
  // terminator make 5.
  appendText(buf, "cdef", 5);
  EXPECT_STREQ(buf, "abcd");
  appendText(buf, "zz", 5);
  EXPECT_STREQ(buf, "abcd");
  char full[8] = "abcdefg";
  appendText(full, "zz", 5);   // already past the size: left alone
  EXPECT_STREQ(full, "abcdefg");
}

TEST(ReadStoredString, ReadsOneStringOrItsFirstCharacters) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const char data[] = "English/ANSI\0ABCDEFGHIJKLMNOPQRST\0tail";
  // Leaves out the literal's final terminator, so "tail" runs into the end of the file.
  std::fwrite(data, 1, sizeof data - 1, f);
  std::rewind(f);
  char buf[16];
  EXPECT_EQ(readStoredString(buf, 16, f), 1);
  EXPECT_STREQ(buf, "English/ANSI");
  // Takes 16 bytes, 'A' to 'P', but keeps 15 to leave room for the terminator; 'P' is lost.
  EXPECT_EQ(readStoredString(buf, 16, f), 0);   // 20 characters: too long
  EXPECT_STREQ(buf, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(std::fgetc(f), 'Q');                // stream stands after the 16th byte
  // fgetc has taken 'Q', so the rest begins at 'R'.
  EXPECT_EQ(readStoredString(buf, 16, f), 1);   // rest of the long string
  EXPECT_STREQ(buf, "RST");
  EXPECT_EQ(readStoredString(buf, 16, f), 0);   // end of file inside a string
  EXPECT_STREQ(buf, "tail");
  std::fclose(f);
}

TEST(FindPattern, DashStandsForARunOfNonAlphanumerics) {
  struct Case { const char *key, *text; int want; };
  // `want` is the offset just past the match, 0 for none: '/' at offset 6 of "French/ANSI" gives
  // 7. A dash needs at least one character and can take several, so "a--b" fails on "a-b" but fits
  // "a -b". A high character counts as non-alphanumeric.
  const Case cases[] = {
      {"/", "French/ANSI", 7}, {"/", "English", 0},
      {"new-york", "NEW  YORK", 9}, {"new-york", "NEW-YORK", 8}, {"new-york", "NEWYORK", 0},
      {"ab-", "xab!!c", 5}, {"", "abc", 0}, {"abc", "", 0},
      {"york", "new york", 8}, {"a--b", "a-b", 0}, {"a--b", "a -b", 4},
      {"a-b", "a\xE9" "b", 3},
  };
  for (const auto &c : cases) EXPECT_EQ(findPattern(c.key, c.text), c.want) << c.key << " in " << c.text;
}

TEST(FileNamePart, FindsTheNameAfterTheLastSeparator) {
  struct Case { const char *path, *name; };
  // Both slashes separate, and so does a drive's colon. In "C:/A:B" the slash decides and the
  // later colon stays in the name. A path ending in a separator gives an empty name.
  const Case cases[] = {
      {"C:\\DIR/SUB\\FILE.TXT", "FILE.TXT"}, {"A:X.CFG", "X.CFG"}, {"NAME", "NAME"},
      {"DIR\\", ""}, {"DIR/", ""}, {"C:/A:B", "A:B"}, {"a/b\\c/d", "d"},
  };
  for (const auto &c : cases) EXPECT_STREQ(fileNamePart(c.path), c.name) << c.path;
}

}  // namespace
