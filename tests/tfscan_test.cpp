// TFSCAN: state sequences, line pieces, keywords and its fatal stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "msg/tfscan.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

// Exit status that the death tests below expect from a fatal stop.
const int kFatalStatus = 90;

// Every step of a scan run to its end, as (state, line) pairs.
using Steps = std::vector<std::pair<int, std::string>>;

// The limit keeps a scan that never goes idle from hanging the test; its steps then differ from
// the expected ones.
Steps runScan(int limit = 50) {
  Steps steps;
  for (int i = 0; i < limit; ++i) {
    int state = scanReadLine();
    // Copies the text, since the next read reuses the shared scanLine.
    steps.emplace_back(state, scanLine);
    if (state == ScanIdle) break;
  }
  return steps;
}

TEST(Scanner, OneFileGivesItsLinesBetweenPendingAndDone) {
  InTempDir here;
  here.write("ONE.CFG", "A\r\nB\r\n");
  ASSERT_EQ(scanOpen("ONE.CFG"), 1);
  EXPECT_EQ(scanState, ScanOpened);
  // In the steps, 2 announces a file, 3 carries a line, 4 ends the file and 0 is ScanIdle. The
  // line is empty in the steps that carry no text.
  EXPECT_EQ(runScan(), (Steps{{2, ""}, {3, "A"}, {3, "B"}, {4, ""}, {0, ""}}));
  // Reading past the end is allowed and stays idle.
  EXPECT_EQ(scanReadLine(), ScanIdle);
}

// "a.cfg" is written second but expected first: the order follows the names without regard to
// case. Each file has its own 2 and 4, and idle comes once, after the last.
TEST(Scanner, FilesFollowOneAnother) {
  InTempDir here;
  here.write("B.CFG", "second");
  here.write("a.cfg", "first\n");
  here.write("C.TXT", "not matched\n");
  ASSERT_EQ(scanOpen("*.CFG"), 2);
  EXPECT_EQ(runScan(), (Steps{{2, ""}, {3, "first"}, {4, ""}, {2, ""}, {3, "second"}, {4, ""}, {0, ""}}));
}

// Ctrl-Z ends the text, so "hidden" never appears, while the blanks before it still count as an
// empty line. Carriage returns vanish wherever they stand, which joins "ab" and "cd". Trailing
// white space goes, leading stays.
TEST(Scanner, TextEdgesOfAFile) {
  struct Case {
    const char *what;
    std::string bytes;
    Steps steps;
  } cases[] = {
      {"empty file", "", {{2, ""}, {4, ""}, {0, ""}}},
      {"last line without line feed", "x\ny", {{2, ""}, {3, "x"}, {3, "y"}, {4, ""}, {0, ""}}},
      {"blank before Ctrl-Z",
       std::string("A\r\n \t \x1A" "hidden\r\n"),
       {{2, ""}, {3, "A"}, {3, ""}, {4, ""}, {0, ""}}},
      {"returns anywhere", "ab\rcd\r\r\n\rx\r", {{2, ""}, {3, "abcd"}, {3, "x"}, {4, ""}, {0, ""}}},
      {"trailing white and leading kept", "  lead \t \r\n\tTab\n",
       {{2, ""}, {3, "  lead"}, {3, "\tTab"}, {4, ""}, {0, ""}}},
      {"blank lines pass", "\n\nz\n", {{2, ""}, {3, ""}, {3, ""}, {3, "z"}, {4, ""}, {0, ""}}},
  };
  for (const Case &c : cases) {
    // A new folder for each case, so no T.CFG is left over from the one before.
    InTempDir here;
    here.write("T.CFG", c.bytes);
    ASSERT_EQ(scanOpen("T.CFG"), 1) << c.what;
    EXPECT_EQ(runScan(), c.steps) << c.what;
  }
}

TEST(Scanner, LongLinesComeInPiecesOf128) {
  InTempDir here;
  std::string l130(130, 'a');
  // Marks both sides of the cut: 'b' must end the first piece and 'c' begin the second, so a cut
  // off by one shows.
  l130[127] = 'b';
  l130[128] = 'c';
  std::string l128(128, 'd');
  here.write("L.CFG", l130 + "\r\n" + l128 + "\n" + "end\n");
  ASSERT_EQ(scanOpen("L.CFG"), 1);
  Steps steps = runScan();
  // 130 characters split into 128 and 2. The 128-character line fills its piece before the line
  // feed is read, which then gives an empty piece of its own.
  Steps expected = {{2, ""},
                    {3, l130.substr(0, 128)},
                    {3, "ca"},
                    {3, l128},
                    {3, ""},  // the line feed of the 128-character line
                    {3, "end"},
                    {4, ""},
                    {0, ""}};
  EXPECT_EQ(steps, expected);
}

TEST(Scanner, NothingMatchingLeavesTheScanIdle) {
  InTempDir here;
  EXPECT_EQ(scanOpen("NONE.CFG"), 0);
  EXPECT_EQ(scanState, ScanIdle);
  EXPECT_EQ(scanReadLine(), ScanIdle);
  // A missing folder counts as no match, not as a fatal stop.
  EXPECT_EQ(scanOpen("nodir\\*.*"), 0);
}

TEST(Scanner, PatternDirectoryIsKeptAndNamesMatchWithoutCase) {
  InTempDir here;
  mkdir(here.path("conf").c_str(), 0755);
  here.write("conf/telvane.cfg", "NLingo=1\n");
  // The file was written with a slash and in lower case; the pattern uses a backslash and
  // capitals.
  ASSERT_EQ(scanOpen("conf\\TELVANE.CFG"), 1);
  EXPECT_EQ(runScan(), (Steps{{2, ""}, {3, "NLingo=1"}, {4, ""}, {0, ""}}));
}

TEST(Scanner, LongestAcceptedPattern) {
  InTempDir here;
  std::string dir(66, 'd');  // with its backslash, a directory part of 67
  mkdir(here.path(dir).c_str(), 0755);
  here.write(dir + "/ABCDEFGH.CFG", "deep\n");
  std::string pattern = dir + "\\ABCDEFGH.CFG";
  // 66 for the folder, 1 for the backslash and 12 for the name: both the pattern and its directory
  // part are at their longest.
  ASSERT_EQ(pattern.size(), 79u);
  ASSERT_EQ(scanOpen(pattern.c_str()), 1);
  EXPECT_EQ(runScan(), (Steps{{2, ""}, {3, "deep"}, {4, ""}, {0, ""}}));
}

TEST(ScannerDeath, TooLongPatternsStop) {
  InTempDir here;
  std::string eighty(76, 'p');
  eighty += ".CFG";
  // Only 73 characters in all, so it is the directory part that is too long here; the other
  // pattern has no directory and fails on its 80 characters.
  std::string deepDir = std::string(67, 'd') + "\\A.CFG";  // directory part of 68
  for (const std::string &pattern : {eighty, deepDir}) {
    // The stop ends a child process, so the loop goes on to the next pattern.
    EXPECT_EXIT(scanOpen(pattern.c_str()), testing::ExitedWithCode(kFatalStatus),
                literally("TFSCAN:  Path too long:\n\"" + pattern + "\""))
        << pattern.size();
  }
}

TEST(ScannerDeath, VanishedFileCannotBeFound) {
  InTempDir here;
  mkdir(here.path("sub").c_str(), 0755);
  here.write("sub/GONE.CFG", "x\n");
  ASSERT_EQ(scanOpen("sub\\*.CFG"), 1);
  // Removed after scanOpen has counted it but before any read opens it.
  std::remove(here.path("sub/GONE.CFG").c_str());
  // Announcing the file doesn't touch it; the next read has to open it and stops.
  EXPECT_EQ(scanReadLine(), ScanFilePending);
  EXPECT_EXIT(scanReadLine(), testing::ExitedWithCode(kFatalStatus),
              literally("TFSCAN: Cannot find \"sub\\GONE.CFG\" file"));
}

TEST(Scanner, CloseEndsTheScanEarly) {
  InTempDir here;
  here.write("A.CFG", "1\n2\n");
  here.write("B.CFG", "3\n");
  ASSERT_EQ(scanOpen("*.CFG"), 2);
  // Announces A.CFG; the next read gives its first line, leaving a line and a whole file unread at
  // the close.
  scanReadLine();
  EXPECT_EQ(scanReadLine(), ScanLineReady);
  scanClose();
  EXPECT_EQ(scanState, ScanIdle);
  EXPECT_EQ(scanReadLine(), ScanIdle);
  // A new scan starts cleanly afterwards.
  ASSERT_EQ(scanOpen("B.CFG"), 1);
  // Nothing of the closed scan comes back, neither the line "2" nor a second file.
  EXPECT_EQ(runScan(), (Steps{{2, ""}, {3, "3"}, {4, ""}, {0, ""}}));
}

// A result of 0 has two meanings, told apart by scanValue: null when the keyword isn't at the
// start of the line, "" when it is but only spaces or nothing follow. Spaces before the value are
// skipped, spaces before the keyword are not.
TEST(ScannerKeyword, PrefixValueAndEmptyValue) {
  struct Case {
    const char *keyword;
    const char *line;
    int hit;
    const char *value;  // null: scanValue is none
  } cases[] = {
      {"NLingo=", "nlingo=  3", 1, "3"},
      {"NLingo=", "NLingo=", 0, ""},
      {"NLingo=", "NLingo=   ", 0, ""},
      {"NLingo=", "  NLingo=3", 0, nullptr},
      {"NO=", "NOT=x", 0, nullptr},
      {"LNG", "LNGDSC=x", 1, "DSC=x"},
      {"LNG", "LNG=x", 1, "=x"},
      {"LNG", "LNG", 0, ""},
      {"NAME=", "NAME=\tv", 1, "\tv"},  // tabs are not skipped
  };
  for (const Case &c : cases) {
    // scanKeyword works on the shared line, so the test fills it directly and needs no open scan.
    std::strcpy(scanLine, c.line);
    EXPECT_EQ(scanKeyword(c.keyword), c.hit) << c.line;
    if (c.value == nullptr) {
      EXPECT_EQ(scanValue, nullptr) << c.line;
    } else {
      ASSERT_NE(scanValue, nullptr) << c.line;
      EXPECT_STREQ(scanValue, c.value) << c.line;
    }
  }
}

TEST(ScannerKeyword, TakeValueMovesTheRestToTheFront) {
  std::strcpy(scanLine, "LNG  DSC=Big");
  ASSERT_EQ(scanKeyword("LNG"), 1);
  // The keyword and the spaces after it are gone, so the remainder can be matched as a line of its
  // own.
  scanTakeValue();
  EXPECT_STREQ(scanLine, "DSC=Big");
  ASSERT_EQ(scanKeyword("DSC="), 1);
  EXPECT_STREQ(scanValue, "Big");
}

TEST(ScannerFind, TransferAreaIsSetBack) {
  InTempDir here;
  here.write("F.CFG", "");
  // All zero, so that anything a search writes here shows up in the check at the end.
  unsigned char mine[64] = {};
  void *before = dosGetTransferArea();
  dosSetTransferArea(mine);
  DosFindRecord block = {};
  EXPECT_EQ(findFirstFile(&block, "F.CFG", 0), 1);
  EXPECT_EQ(dosGetTransferArea(), mine);
  EXPECT_STREQ(findRecordName(&block), "F.CFG");
  // The single match is used up. The area must be set back after this failure and after the failed
  // first search too, not just after a hit.
  EXPECT_EQ(findNextFile(&block), 0);
  EXPECT_EQ(dosGetTransferArea(), mine);
  EXPECT_EQ(findFirstFile(&block, "NONE.CFG", 0), 0);
  EXPECT_EQ(dosGetTransferArea(), mine);
  // The search results went to `block`, not to the caller's area.
  for (unsigned char b : mine) EXPECT_EQ(b, 0);
  // `mine` lives on this test's stack, so the area must not keep pointing at it.
  dosSetTransferArea(before);
}

}  // namespace
