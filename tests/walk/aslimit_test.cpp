// The commands under an address-space limit (RLIMIT_AS, as prlimit --as
// sets it) on a pseudo-terminal, at limits from where the program cannot
// even start up to the first at which it succeeds.  Below a line the C
// runtime's start-up fails before main (no TLS block, no stack: nothing
// drawn, no log); from that line on every run must end in the alert
// (status 90, the box and its text drawn, the key awaited and given, one
// record in CATASTRO.TXT) or, at the last limit, in the right output.
//
// The test walks in steps of 64 KiB; ZUNPAK_AS_STEP_KIB sets another step
// (tests/aslimit_walk.sh walks every 4 KiB page).
#include <gtest/gtest.h>

#include <cstdlib>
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
const rlim_t kKiB = 1024;
const rlim_t kLowestKiB = 256;
const rlim_t kHighestKiB = 64 * 1024;

enum Outcome { NotStarted, Alert, Success, Fault };

using LimitCase = CommandCase;

rlim_t stepKiB() {
  const char *text = std::getenv("ZUNPAK_AS_STEP_KIB");
  long step = text != nullptr ? std::atol(text) : 0;
  return step > 0 ? static_cast<rlim_t>(step) : 64;
}

void prepare(const LimitCase &c, const TempDir &dir) {
  for (const auto &f : c.files) writeFile(dir.path(f.first), f.second);
  if (!c.outputFile.empty()) std::remove(dir.path(c.outputFile).c_str());
  std::remove(dir.path("CATASTRO.TXT").c_str());
}

// The alert as it must stand at the end of a run that ran out of memory.
bool alertShown(const TerminalModel &s, const std::string &log) {
  return s.text(8, 7, 9) == "█▀▀" && s.text(16, 71, 73) == "▄▄█" &&
         s.text(11, 12, 70) == windowLine(kOutOfMemory) &&
         s.text(14, 12, 70) == windowLine(kUnexpectedExit) && isLogRecord(log, kOutOfMemory);
}

Outcome runAt(const LimitCase &c, const TempDir &dir, rlim_t kib, std::string *seen) {
  prepare(c, dir);
  PtyRun run(c.argv, dir.root, {}, kib * kKiB);
  const TerminalModel &s = run.screen;
  bool prompted = run.readUntil([&] {
    return s.text(14, 12, 70) == windowLine("    << Press any key to proceed >>") || !run.running();
  });
  if (prompted && run.running()) {
    run.readUntil([&] { return !run.canonical(); });
    if (write(run.master, "x", 1) != 1) return Fault;
  }
  int status = run.finish();
  *seen = "status " + std::to_string(status) + "\n" + run.received;
  bool logged = fileExists(dir.path("CATASTRO.TXT"));
  std::string log = logged ? readFile(dir.path("CATASTRO.TXT")) : "";
  if (status == 0) {
    std::string out = c.outputFile.empty() ? "" : readFile(dir.path(c.outputFile));
    bool right = c.outputFile.empty() ? run.received.find(c.expected) != std::string::npos
                                      : out == c.expected;
    return right && !logged ? Success : Fault;
  }
  if (status == 90) return alertShown(s, log) && run.canonical() ? Alert : Fault;
  // Nothing drawn and nothing logged: the runtime gave up before main.
  return run.received.find('\x1b') == std::string::npos && !logged ? NotStarted : Fault;
}

void walkLimits(const LimitCase &c) {
  TempDir dir;
  rlim_t step = stepKiB();
  rlim_t firstStart = 0;
  rlim_t firstSuccess = 0;
  int alerts = 0;
  for (rlim_t kib = kLowestKiB; kib <= kHighestKiB && firstSuccess == 0; kib += step) {
    std::string seen;
    Outcome o = runAt(c, dir, kib, &seen);
    std::string where = std::string(c.label) + " at " + std::to_string(kib) + " KiB\n" + seen;
    ASSERT_NE(o, Fault) << where;
    if (o == NotStarted) {
      ASSERT_EQ(firstStart, 0u) << "no start after a start: " << where;
      continue;
    }
    if (firstStart == 0) firstStart = kib;
    if (o == Alert) ++alerts;
    if (o == Success) firstSuccess = kib;
  }
  ASSERT_NE(firstSuccess, 0u) << c.label << ": no success up to " << kHighestKiB << " KiB";
  EXPECT_GT(alerts, 0) << c.label << ": no limit ended in the alert";
  std::cout << "[ limit ] " << c.label << ": starts at " << firstStart << " KiB, "
            << alerts << " alerts, succeeds at " << firstSuccess << " KiB (step " << step
            << " KiB)\n";
}

TEST(AddressLimitWalk, ZunpakSixteenBitStream) {
  walkLimits({"zunpak-16bit-mixed",
              {toolPath("zunpak"), "in.Z", "out"},
              {{"in.Z", readFile(fixturePath("lzw/mixed.b16.Z"))}},
              "out",
              readFile(fixturePath("lzw/mixed.bin"))});
}

TEST(AddressLimitWalk, ZpackSixteenBitStream) {
  walkLimits({"zpack-16bit-mixed",
              {toolPath("zpack"), "in", "out.Z"},
              {{"in", readFile(fixturePath("lzw/mixed.bin"))}},
              "out.Z",
              readFile(fixturePath("lzw/mixed.b16.Z"))});
}

TEST(AddressLimitWalk, ZmsgShow) {
  walkLimits({"zmsg-show-two-languages",
              {toolPath("zmsg"), "show", "-l", "French/ANSI", "T.MSG", "1"},
              twoLanguageShowFiles(),
              "",
              "Un"});
}

}  // namespace
