// Every heap request of a whole command made to fail in turn, the C and
// C++ runtime's own included (streams, strings, directory reads): the walk
// builds NAME-walk count the requests from main on, and with
// ZUNPAK_FAIL_MALLOC=n the n-th and every later one fails.  For n = 1, 2,
// ... until a run meets no failing request, each run must end in the
// alert - status 90, one record in CATASTRO.TXT, the alert's text on
// standard error or on the pseudo-terminal - with no heap request made
// during the report, or (the last run) in the right output.  Never an
// abort, a crash or an exit without the alert.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "ptyrun.h"
#include "testdirs.h"
#include "walk/walkcases.h"

namespace {

using namespace ptytest;

const char *const kOutOfMemory = "There is not enough memory to continue.";
const char *const kUnexpectedExit = "Unexpected exit, no recovery method supplied...";
const char *const kReportRequests = "HEAP REQUESTS DURING THE FATAL REPORT";
// Far more than any path here makes; reaching it means the walk never ends.
const int kWalkLimit = 400;

using WalkCase = CommandCase;  // argv[0]: the walk build

struct Scratch {
  TempDir dir;
  explicit Scratch(const WalkCase &c) { reset(c); }
  void reset(const WalkCase &c) const {
    for (const auto &f : c.files) writeFile(dir.path(f.first), f.second);
    if (!c.outputFile.empty()) std::remove(dir.path(c.outputFile).c_str());
    std::remove(dir.path("CATASTRO.TXT").c_str());
  }
  // The inputs are as they were and the log holds the one record.
  void checkAfterStop(const WalkCase &c, const std::string &where) const {
    for (const auto &f : c.files) EXPECT_EQ(readFile(dir.path(f.first)), f.second) << where;
    std::string log = readFile(dir.path("CATASTRO.TXT"));
    EXPECT_TRUE(isLogRecord(log, kOutOfMemory)) << where << "\n" << log;
  }
};

std::string failAt(int n) { return "ZUNPAK_FAIL_MALLOC=" + std::to_string(n); }

// A run without a terminal: the alert's lines on standard error.  True
// when the run succeeded (and then its output is checked).
bool plainRun(const WalkCase &c, const Scratch &s, int n) {
  std::string where = std::string(c.label) + ", no terminal, request " + std::to_string(n);
  s.reset(c);
  RunResult r = runCommand(c.argv, "", s.dir.root, {failAt(n)});
  EXPECT_EQ(r.err.find(kReportRequests), std::string::npos) << where << "\n" << r.err;
  if (r.status == 0) {
    EXPECT_EQ(c.outputFile.empty() ? r.out : readFile(s.dir.path(c.outputFile)), c.expected)
        << where;
    return true;
  }
  EXPECT_EQ(r.status, 90) << where << "\n" << r.err;
  EXPECT_NE(r.err.find(std::string(kOutOfMemory) + "\n"), std::string::npos) << where;
  EXPECT_NE(r.err.find(std::string(kUnexpectedExit) + "\n"), std::string::npos) << where;
  s.checkAfterStop(c, where);
  return false;
}

// The same run on a pseudo-terminal: the box drawn, the key awaited and
// given, the ending in the box.
bool terminalRun(const WalkCase &c, const Scratch &s, int n) {
  std::string where = std::string(c.label) + ", terminal, request " + std::to_string(n);
  s.reset(c);
  PtyRun run(c.argv, s.dir.root, {failAt(n)});
  EXPECT_GT(run.pid, 0) << where;
  const TerminalModel &screen = run.screen;
  bool prompted = run.readUntil([&] {
    return screen.text(14, 12, 70) == windowLine("    << Press any key to proceed >>") ||
           !run.running();
  });
  if (prompted && run.running()) {
    run.readUntil([&] { return !run.canonical(); });  // the key wait has begun
    EXPECT_EQ(write(run.master, "x", 1), 1) << where;
  }
  int status = run.finish();
  EXPECT_EQ(run.received.find(kReportRequests), std::string::npos) << where << "\n"
                                                                     << run.received;
  if (status == 0) {
    std::string output = c.outputFile.empty() ? "" : readFile(s.dir.path(c.outputFile));
    if (!c.outputFile.empty()) {
      EXPECT_EQ(output, c.expected) << where;
    }
    return true;
  }
  EXPECT_EQ(status, 90) << where << "\n" << run.received;
  EXPECT_EQ(screen.text(8, 7, 9), "█▀▀") << where;
  EXPECT_EQ(screen.text(16, 71, 73), "▄▄█") << where;
  EXPECT_EQ(screen.text(11, 12, 70), windowLine(kOutOfMemory)) << where;
  EXPECT_EQ(screen.text(14, 12, 70), windowLine(kUnexpectedExit)) << where;
  EXPECT_TRUE(run.canonical()) << where;  // the terminal's mode is back
  s.checkAfterStop(c, where);
  return false;
}

// Walks one case in both settings; the number of failing runs before the
// first that succeeds (the same in both: the terminal takes no heap).
void walk(const WalkCase &c) {
  Scratch s(c);
  int plainPoints = -1;
  int terminalPoints = -1;
  for (int n = 1; n <= kWalkLimit && plainPoints < 0; ++n) {
    if (plainRun(c, s, n)) plainPoints = n - 1;
    if (::testing::Test::HasFailure()) return;
  }
  for (int n = 1; n <= kWalkLimit && terminalPoints < 0; ++n) {
    if (terminalRun(c, s, n)) terminalPoints = n - 1;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(plainPoints, 0) << c.label;
  EXPECT_EQ(terminalPoints, plainPoints) << c.label;
  std::cout << "[ walk ] " << c.label << ": " << plainPoints << " heap requests from main\n";
  ::testing::Test::RecordProperty(c.label, plainPoints);
}

std::string walkTool(const char *name) { return toolPath(std::string(name) + "-walk"); }

TEST(ProcessWalk, Zunpak) {
  const std::vector<WalkCase> cases{
      {"zunpak-16bit-sample", {walkTool("zunpak"), "in.Z", "out"},
       {{"in.Z", readFile(sourcePath("samples/README.TXT.Z"))}}, "out",
       readFile(sourcePath("samples/README.TXT"))},
      {"zunpak-12bit-words", {walkTool("zunpak"), "in.Z", "out"},
       {{"in.Z", readFile(fixturePath("lzw/words.b12.Z"))}}, "out",
       readFile(fixturePath("lzw/words.txt"))},
  };
  for (const WalkCase &c : cases) walk(c);
}

TEST(ProcessWalk, Zpack) {
  const std::vector<WalkCase> cases{
      {"zpack-16bit-sample", {walkTool("zpack"), "in", "out.Z"},
       {{"in", readFile(sourcePath("samples/README.TXT"))}}, "out.Z",
       readFile(sourcePath("samples/README.TXT.Z"))},
      {"zpack-empty-input", {walkTool("zpack"), "in", "out.Z"}, {{"in", ""}}, "out.Z",
       std::string("\x1f\x9d\x90", 3)},
  };
  for (const WalkCase &c : cases) walk(c);
}

// zmsg show reads the configuration, sizes the message buffer, opens the
// file and reads one message in the second language.
TEST(ProcessWalk, ZmsgShow) {
  const WalkCase c{"zmsg-show-two-languages",
                   {walkTool("zmsg"), "show", "-l", "French/ANSI", "T.MSG", "1"},
                   twoLanguageShowFiles(),
                   "",
                   "Un"};
  walk(c);
}

// The other fatal stops take nothing from the heap either, context line
// and log hook included: the walk build counts every request made during
// the report.
TEST(ProcessWalk, FatalStopsTakeNoHeapDuringTheReport) {
  TempDir dir;
  writeFile(dir.path("src.txt"), "language English/ANSI\nmessage 0\n  English/ANSI \"Zero\"\n");
  ASSERT_EQ(runCommand({toolPath("zmsg"), "build", dir.path("src.txt"), dir.path("T.MSG")}).status,
            0);
  struct {
    const char *what;
    std::string config;  // TELVANE.CFG, "" for none
    std::vector<std::string> args;
    const char *message;
    const char *context;  // the log's context line, "" for none
  } cases[] = {
      {"bad language count", "NLingo=0\r\n", {"show", "-l", "x", "T.MSG", "0"},
       "BAD \"NLingo=\" VALUE \"0\" IN TELVANE.CFG", ""},
      {"no message buffer", "", {"show", "-b", "0", "T.MSG", "0"}, "INIMSG NOT CALLED",
       ",MSG:T.MSG/-1\r\n"},
  };
  for (const auto &c : cases) {
    std::remove(dir.path("CATASTRO.TXT").c_str());
    std::remove(dir.path("TELVANE.CFG").c_str());
    if (!c.config.empty()) writeFile(dir.path("TELVANE.CFG"), c.config);
    std::vector<std::string> argv{walkTool("zmsg")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = runCommand(argv, "", dir.root);
    EXPECT_EQ(r.status, 90) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find(kReportRequests), std::string::npos) << c.what << "\n" << r.err;
    std::string log = readFile(dir.path("CATASTRO.TXT"));
    std::string context = c.context;
    ASSERT_GE(log.size(), context.size()) << c.what;
    EXPECT_EQ(log.substr(log.size() - context.size()), context) << c.what;
    EXPECT_TRUE(isLogRecord(log.substr(0, log.size() - context.size()), c.message))
        << c.what << "\n" << log;
  }
}

}  // namespace
