// Every allocation of a command's whole path made to fail in turn: the
// n-th heap request fails (ZUNPAK_FAIL_ALLOC=n) for n = 1, 2, ... until a
// run no longer meets a failing request and succeeds.  Each failing run
// must end in the out-of-memory stop (status 90, its message on standard
// error), never in a crash or another status; it must leave the input as
// it was and no partial output; and the run that succeeds must give the
// right output.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "testdirs.h"

namespace {

const char *const outOfMemoryText = "There is not enough memory to continue.";
// Far more than any path here makes; reaching it means the walk never ends.
const int walkLimit = 200;

struct WalkCase {
  const char *label;
  const char *tool;
  std::vector<std::string> options;
  std::string inputFile;     // copied into the scratch folder as "in"
  std::string expectedFile;  // what "out" must hold after the run that succeeds
};

// Walks the requests of one command; returns how many failing runs it
// took before a run succeeded (the command's allocation points).
int walkAllocations(const WalkCase &c) {
  TempDir dir;
  const std::string input = readFile(c.inputFile);
  const std::string expected = readFile(c.expectedFile);
  writeFile(dir.path("in"), input);
  std::vector<std::string> argv{toolPath(c.tool)};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  argv.push_back(dir.path("in"));
  argv.push_back(dir.path("out"));
  for (int n = 1; n <= walkLimit; ++n) {
    std::remove(dir.path("out").c_str());
    RunResult r = runCommand(argv, "", dir.root, {"ZUNPAK_FAIL_ALLOC=" + std::to_string(n)});
    EXPECT_EQ(readFile(dir.path("in")), input) << c.label << ": request " << n;
    if (r.status == 0) {
      EXPECT_EQ(readFile(dir.path("out")), expected) << c.label;
      return n - 1;
    }
    EXPECT_EQ(r.status, 90) << c.label << ": request " << n << "\n" << r.err;
    EXPECT_NE(r.err.find(outOfMemoryText), std::string::npos) << c.label << ": request " << n;
    if (fileExists(dir.path("out"))) {
      EXPECT_EQ(readFile(dir.path("out")), "") << c.label << ": partial output at request " << n;
    }
    if (r.status != 90) return -1;
  }
  ADD_FAILURE() << c.label << ": still failing after " << walkLimit << " requests";
  return -1;
}

void walkAll(const std::vector<WalkCase> &cases) {
  for (const WalkCase &c : cases) {
    int points = walkAllocations(c);
    EXPECT_GT(points, 0) << c.label << ": the first request did not fail the run";
    std::cout << "[ walk ] " << c.label << ": " << points << " allocation points\n";
    ::testing::Test::RecordProperty(c.label, points);
  }
}

}  // namespace

TEST(AllocationWalk, ZunpakWholePath) {
  std::vector<WalkCase> cases{
      {"zunpak-16bit-sample", "zunpak", {}, sourcePath("samples/README.TXT.Z"),
       sourcePath("samples/README.TXT")},
  };
  if (fixturesPresent()) {
    cases.push_back({"zunpak-12bit-words", "zunpak", {}, fixturePath("lzw/words.b12.Z"),
                     fixturePath("lzw/words.txt")});
    cases.push_back({"zunpak-9bit-words", "zunpak", {}, fixturePath("lzw/words.b9.Z"),
                     fixturePath("lzw/words.txt")});
  }
  walkAll(cases);
}

TEST(AllocationWalk, ZpackWholePath) {
  TempDir dir;
  writeFile(dir.path("empty"), "");
  writeFile(dir.path("empty.Z"), std::string("\x1f\x9d\x90", 3));
  std::vector<WalkCase> cases{
      {"zpack-16bit-sample", "zpack", {}, sourcePath("samples/README.TXT"),
       sourcePath("samples/README.TXT.Z")},
      {"zpack-empty-input", "zpack", {}, dir.path("empty"), dir.path("empty.Z")},
  };
  if (fixturesPresent()) {
    cases.push_back({"zpack-12bit-words", "zpack", {"-b", "12"}, fixturePath("lzw/words.txt"),
                     fixturePath("lzw/words.b12.Z")});
    cases.push_back({"zpack-16bit-mixed", "zpack", {}, fixturePath("lzw/mixed.bin"),
                     fixturePath("lzw/mixed.b16.Z")});
  }
  walkAll(cases);
}

// zmsg show reads the configuration, sizes the message buffer, opens the
// file (record, language map, pointer array, length table, name) and reads
// one message; every request of that path fails in turn.
TEST(AllocationWalk, ZmsgShowWholePath) {
  TempDir dir;
  writeFile(dir.path("src.txt"),
            "language English/ANSI\nlanguage French/ANSI\n"
            "message 0\n  English/ANSI \"Zero\"\n"
            "message 1\n  English/ANSI \"One\"\n  French/ANSI \"Un\"\n");
  ASSERT_EQ(runCommand({toolPath("zmsg"), "build", dir.path("src.txt"), dir.path("T.MSG")}).status, 0);
  writeFile(dir.path("TELVANE.CFG"), "NLingo=2\r\nLNG=English/ANSI\r\nLNG=French/ANSI\r\n");
  const std::string file = readFile(dir.path("T.MSG"));
  std::vector<std::string> argv{toolPath("zmsg"), "show", "-l", "French/ANSI", "T.MSG", "1"};
  int points = -1;
  for (int n = 1; n <= walkLimit; ++n) {
    RunResult r = runCommand(argv, "", dir.root, {"ZUNPAK_FAIL_ALLOC=" + std::to_string(n)});
    EXPECT_TRUE(readFile(dir.path("T.MSG")) == file) << "request " << n;
    if (r.status == 0) {
      EXPECT_EQ(r.out, "Un");
      points = n - 1;
      break;
    }
    EXPECT_EQ(r.status, 90) << "request " << n << "\n" << r.err;
    EXPECT_NE(r.err.find(outOfMemoryText), std::string::npos) << "request " << n;
    EXPECT_EQ(r.out, "") << "request " << n;
    if (r.status != 90) break;
  }
  EXPECT_GT(points, 0);
  std::cout << "[ walk ] zmsg-show-two-languages: " << points << " allocation points\n";
  ::testing::Test::RecordProperty("zmsg-show-two-languages", points);
}
