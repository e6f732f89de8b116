// The DOS stand-ins: path names, text reading, and the directory search.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "support/msgfixtures.h"
#include "platform/dirsearch.h"
#include "platform/dosfile.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

// Checks the DOS-style file layer against real files: names are translated, text is appended and
// read back, binary data is read raw, and directories are searched by wildcard. Tests that touch
// the disk make an InTempDir first and then open files by relative name. Searches share one piece
// of state, the current transfer area: a search keeps its place in the record installed there, so
// the record must be set before dosFindFirst and again before dosFindNext when another was used in
// between.
TEST(DosPath, DrivesAreDroppedAndBackslashesSeparate) {
  struct Case {
    const char *dos;
    const char *host;
  } cases[] = {
      {"C:\\MSGS\\A.MSG", "/MSGS/A.MSG"}, {"D:TEXTS", "TEXTS"},
      {"texts\\APP.MSG", "texts/APP.MSG"}, {"sub/a\\b", "sub/a/b"},
      {"1:X", "1:X"},                       {"AB:C", "AB:C"},
      {"C:", ""},                           {"", ""},
  };
  // One letter before the colon is a drive and goes, so "D:TEXTS" gives "TEXTS" and "C:" gives an
  // empty name. "1:X" and "AB:C" have no such prefix and keep their colon.
  for (const Case &c : cases) {
    EXPECT_EQ(dosHostPath(c.dos), c.host) << c.dos;
    char buffer[64];
    EXPECT_EQ(dosHostPathInto(c.dos, buffer, sizeof buffer), std::strlen(c.host)) << c.dos;
    EXPECT_STREQ(buffer, c.host) << c.dos;
  }
}

// The fixed-buffer form cuts a long path to fit, NUL included.
TEST(DosPath, FixedBufferCutsToFit) {
  char buffer[6];
  // The whole result, "/ABCDEFGH", has nine characters; six bytes hold five and the NUL. The
  // return value counts what was stored, not what was needed.
  EXPECT_EQ(dosHostPathInto("C:\\ABCDEFGH", buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "/ABCD");
}

// Appending without the heap: each '\n' as CR LF, at the end of what the
// file held, through more than one buffer's worth; the file is made when
// missing, and a name that cannot be opened says so.
TEST(DosFile, AppendingWithoutTheHeapWritesDosLines) {
  InTempDir here;
  here.write("OLD.TXT", "kept\r\n");
  const std::string longLine(700, 'x');
  struct {
    const char *name;
    std::vector<std::string> pieces;
    std::string after;
  } cases[] = {
      {"OLD.TXT", {"\nA ", "b\n"}, "kept\r\n\r\nA b\r\n"},
      {"NEW.TXT", {"one\ntwo"}, "one\r\ntwo"},
      {"LONG.TXT", {longLine + "\n", "\n"}, longLine + "\r\n\r\n"},
  };
  for (const auto &c : cases) {
    DosAppendFile file;
    ASSERT_TRUE(dosAppendOpen(&file, c.name)) << c.name;
    // A line may be split between calls: "\nA " and "b\n" arrive as CR LF, "A b", CR LF.
    for (const std::string &piece : c.pieces) dosAppendText(&file, piece.c_str());
    // Closing comes before the read-back, since text may still wait in the buffer.
    dosAppendClose(&file);
    EXPECT_EQ(readFile(here.path(c.name)), c.after) << c.name;
  }
  DosAppendFile file;
  EXPECT_FALSE(dosAppendOpen(&file, ""));
  EXPECT_FALSE(dosAppendOpen(&file, "NO\\SUCH\\DIR.TXT"));
  mkdir("DIR", 0755);
  EXPECT_FALSE(dosAppendOpen(&file, "DIR"));
}

std::string readAll(std::FILE *f) {
  std::string s;
  // An int keeps EOF apart from the byte 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(DosFile, TextReadingDropsReturnsAndEndsAtCtrlZ) {
  InTempDir here;
  // The literal is split after \x1A because the hex escape would otherwise swallow the "af" of
  // "after".
  here.write("T.TXT", std::string("a\r\nb\rc\r\r\n\x1A" "after\r\n"));
  std::FILE *f = dosOpenTextRead("T.TXT");
  ASSERT_NE(f, nullptr);
  // Every CR goes, not just one before LF: "b\rc\r\r\n" reads as "bc\n".
  EXPECT_EQ(readAll(f), "a\nbc\n");
  EXPECT_EQ(std::fgetc(f), EOF);  // nothing behind the Ctrl-Z, ever
  std::fclose(f);
}

TEST(DosFile, TextStreamsComeFromAFixedTable) {
  InTempDir here;
  here.write("T.TXT", "x");
  std::vector<std::FILE *> open;
  // The limit of 100 ends the loop even if opening never fails.
  for (std::FILE *f; (f = dosOpenTextRead("T.TXT")) != nullptr && open.size() < 100;) open.push_back(f);
  EXPECT_EQ(open.size(), 20u);
  // A plain fclose must free the table entry, or the next open would return null.
  std::fclose(open.back());
  open.pop_back();
  std::FILE *again = dosOpenTextRead("T.TXT");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(readAll(again), "x");
  std::fclose(again);
  for (std::FILE *f : open) std::fclose(f);
}

TEST(DosFile, BinaryReadingIsByteExact) {
  InTempDir here;
  // The explicit length keeps the NUL and the "z" behind it.
  std::string bytes("a\r\n\x1A\0z", 6);
  here.write("B.BIN", bytes);
  std::FILE *f = dosOpenRead(".\\B.BIN");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f), bytes);
  // The end flag is set only because readAll has already run into the end.
  EXPECT_NE(dosStreamFlags(f) & kStreamEndFlag, 0);
  EXPECT_GE(dosStreamHandle(f), 0);
  std::fclose(f);
  EXPECT_EQ(dosOpenRead("MISSING.BIN"), nullptr);
  EXPECT_EQ(dosOpenTextRead("MISSING.TXT"), nullptr);
}

TEST(DosNames, WildcardsHaveTheirEightDotThreeMeaning) {
  struct Case {
    const char *pattern;
    const char *name;
    int match;
  } cases[] = {
      {"*.*", "README", 1},          {"*.*", "readme.txt", 1},
      {"*", "README", 1},            {"*", "README.TXT", 0},
      {"A?.*", "A.TXT", 1},          {"A?.*", "AB.TXT", 1},
      {"A?.*", "ABC.TXT", 0},        {"TELVANE.CFG", "telvane.cfg", 1},
      {"TELVANE.CFG", "TELVANE.CF", 0}, {"*.C?G", "X.CFG", 1},
      {"R*E.TXT", "RXX.TXT", 1},     {"LONGFILENAME.TXT", "LONGFILE.TXT", 1},
      {"????????.???", "ABCDEFGH.IJK", 1},
      {"*.*", "longfilename.txt", 0}, {"*.*", ".hidden", 0},
      {"*.*", "a.b.c", 0},           {"*.*", "NAME.", 0},
      {"*.*", "A.TEXT", 0},          {"*.*", "SP ACE.TXT", 0},
  };
  // A '?' may stand for nothing at the end of a part, so "A?.*" takes "A.TXT". A '*' fills the
  // rest of its part, so the E in "R*E.TXT" is ignored. Names that do not fit eight-dot-three,
  // such as "A.TEXT", fail even "*.*".
  for (const Case &c : cases) {
    EXPECT_EQ(dosNameMatches(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

// Every match of a search, through the platform's own transfer area.
std::vector<std::string> allMatches(const char *pattern, std::uint16_t attributes, int *error) {
  std::vector<std::string> names;
  DosFindRecord record = {};
  void *previous = dosGetTransferArea();
  dosSetTransferArea(&record);
  *error = dosFindFirst(pattern, attributes);
  // Each match overwrites the same record, so its name is copied before the search moves on. The
  // caller's error keeps the first call's result, not the code that ended the loop.
  for (int e = *error; e == 0; e = dosFindNext()) names.push_back(findRecordName(&record));
  dosSetTransferArea(previous);
  return names;
}

TEST(DosSearch, YieldsPlainFilesInNameOrder) {
  InTempDir here;
  mkdir(here.path("sub").c_str(), 0755);
  mkdir(here.path("sub/DIR.CFG").c_str(), 0755);
  here.write("sub/b.cfg", "2");
  here.write("sub/A.CFG", "1");
  here.write("sub/C.TXT", "3");
  here.write("sub/toolongname.cfg", "4");
  int error = 0;
  EXPECT_EQ(allMatches("sub\\*.CFG", 0, &error), (std::vector<std::string>{"A.CFG", "b.cfg"}));
  EXPECT_EQ(error, 0);
  // The attribute adds directories to the plain files. The order ignores case: by byte value
  // "DIR.CFG" would come before "b.cfg".
  EXPECT_EQ(allMatches("sub\\*.CFG", kDosDirectory, &error),
            (std::vector<std::string>{"A.CFG", "b.cfg", "DIR.CFG"}));
  EXPECT_TRUE(allMatches("sub\\*.INI", 0, &error).empty());
  EXPECT_EQ(error, kDosNoMoreFiles);
  // A missing directory has its own code, distinct from an existing one without matches.
  EXPECT_TRUE(allMatches("nowhere\\*.*", 0, &error).empty());
  EXPECT_EQ(error, kDosPathNotFound);
  EXPECT_TRUE(allMatches("sub\\", 0, &error).empty());
  EXPECT_EQ(error, kDosNoMoreFiles);
}

TEST(DosSearch, RecordCarriesSizeAndAttribute) {
  InTempDir here;
  here.write("SIZED.DAT", std::string(300, 'x'));
  DosFindRecord record = {};
  void *previous = dosGetTransferArea();
  dosSetTransferArea(&record);
  ASSERT_EQ(dosFindFirst("sized.dat", 0), 0);
  dosSetTransferArea(previous);
  const unsigned char *b = record.bytes;
  // The size is stored low byte first: 300 is 44 + 1 * 256.
  EXPECT_EQ(b[kFindSizeOffset] | (b[kFindSizeOffset + 1] << 8), 300);
  EXPECT_NE(b[kFindAttributeOffset] & kDosArchive, 0);
  // The lower-case pattern finds the file, but the record holds the name as it is on disk.
  EXPECT_STREQ(findRecordName(&record), "SIZED.DAT");
  EXPECT_GE(b[kFindDateOffset + 1] >> 1, 0);  // a packed date is there
}

TEST(DosSearch, TwoRecordsSearchIndependently) {
  InTempDir here;
  here.write("A.X", "");
  here.write("B.X", "");
  here.write("C.Y", "");
  DosFindRecord one = {}, two = {};
  void *previous = dosGetTransferArea();
  dosSetTransferArea(&one);
  ASSERT_EQ(dosFindFirst("*.X", 0), 0);
  dosSetTransferArea(&two);
  ASSERT_EQ(dosFindFirst("*.*", 0), 0);
  // Going back to the first record must resume after A.X, untouched by the search begun in the
  // other.
  dosSetTransferArea(&one);
  ASSERT_EQ(dosFindNext(), 0);
  EXPECT_STREQ(findRecordName(&one), "B.X");
  EXPECT_EQ(dosFindNext(), kDosNoMoreFiles);
  dosSetTransferArea(&two);
  ASSERT_EQ(dosFindNext(), 0);
  EXPECT_STREQ(findRecordName(&two), "B.X");
  ASSERT_EQ(dosFindNext(), 0);
  EXPECT_STREQ(findRecordName(&two), "C.Y");
  dosSetTransferArea(previous);
  // A record that never started a search has nothing to continue.
  DosFindRecord fresh = {};
  dosSetTransferArea(&fresh);
  EXPECT_EQ(dosFindNext(), kDosNoMoreFiles);
  dosSetTransferArea(previous);
}

}  // namespace
