// Fatal stops of whole programs: zunpak running out of memory on a
// pseudo-terminal (the alert drawn, a key awaited and answered, status 90
// and the log record), the same in a script with no terminal, and the
// alertdemo host program resuming at its recovery point and ending with 80.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ptyrun.h"
#include "testdirs.h"

namespace {

using namespace ptytest;

TEST(AlertEndToEnd, ZunpakOutOfMemoryOnATerminal) {
  TempDir scratch;
  PtyRun run({toolPath("zunpak"), sourcePath("samples/README.TXT.Z"), "OUT.TXT"}, scratch.root,
             {"ZUNPAK_FAIL_ALLOC=1"});
  ASSERT_GT(run.pid, 0);
  const TerminalModel &s = run.screen;
  ASSERT_TRUE(run.readUntil([&] { return s.text(14, 12, 70).find(">>") != std::string::npos; }))
      << run.received;
  // The box, drawn on the terminal, and its text.
  EXPECT_EQ(s.text(8, 7, 9), "█▀▀");
  EXPECT_EQ(s.text(16, 71, 73), "▄▄█");
  EXPECT_EQ(s.text(12, 7, 10), "█ █ ");
  EXPECT_TRUE(stampAt(s.text(10, 12, 70), 0)) << s.text(10, 12, 70);
  EXPECT_EQ(s.text(10, 30, 70), std::string(41, ' '));
  EXPECT_EQ(s.text(11, 12, 70), windowLine("There is not enough memory to continue."));
  EXPECT_EQ(s.text(12, 12, 70), windowLine("Please either reduce your memory requirements"));
  EXPECT_EQ(s.text(13, 12, 70), windowLine("or install more memory, and try again."));
  EXPECT_EQ(s.text(14, 12, 70), windowLine("    << Press any key to proceed >>"));
  // The program waits for the key, with the terminal in raw mode (the
  // prompt is drawn just before the wait begins, so give it that moment).
  EXPECT_TRUE(run.readUntil([&] { return !run.canonical(); }));
  EXPECT_TRUE(run.running());
  ASSERT_EQ(write(run.master, "x", 1), 1);
  EXPECT_EQ(run.finish(), 90);
  EXPECT_EQ(s.text(14, 12, 70), windowLine("Unexpected exit, no recovery method supplied..."));
  EXPECT_TRUE(run.canonical());  // the terminal's mode is back
  std::string log = readFile(scratch.path("CATASTRO.TXT"));
  EXPECT_TRUE(isLogRecord(log, "There is not enough memory to continue.")) << log;
  // None of the plain lines: standard error shows the screen.
  EXPECT_EQ(run.received.find("Unexpected exit, no recovery method supplied...\r\n"),
            std::string::npos);
}

TEST(AlertEndToEnd, ZunpakOutOfMemoryInAScriptEndsByItself) {
  TempDir scratch;
  RunResult r = runCommand({toolPath("zunpak"), sourcePath("samples/README.TXT.Z"), "OUT.TXT"},
                           "", scratch.root, {"ZUNPAK_FAIL_ALLOC=2"});
  EXPECT_EQ(r.status, 90);
  const std::string lines =
      " There is not enough memory to continue.\n"
      "Please either reduce your memory requirements\n"
      "or install more memory, and try again.\n"
      "<< Press any key to proceed >>\n"
      "Unexpected exit, no recovery method supplied...\n";
  std::size_t at = r.err.find(lines);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_TRUE(at >= 18 && stampAt(r.err, at - 18)) << r.err;
  std::string log = readFile(scratch.path("CATASTRO.TXT"));
  EXPECT_TRUE(isLogRecord(log, "There is not enough memory to continue.")) << log;
}

TEST(AlertEndToEnd, DemoResumesAtItsRecoveryPointThenEndsWith80) {
  struct {
    const char *keys;
    int status;
    const char *out;
    const char *firstMessage;
  } cases[] = {
      {"ab\x1b[Af", 80, "Resumed at the recovery point with 70.\n",
       "DEMO STOP 1 REQUESTED WITH KEY f"},
      {"m", 80, "Resumed at the recovery point with 49.\n",
       "There is not enough memory to continue."},
      {"xyz", 0, "", nullptr},
      {"a\x1bq", 0, "", nullptr},  // Esc ends it before q
      {"", 0, "", nullptr},
  };
  for (const auto &c : cases) {
    TempDir scratch;
    RunResult r = runCommand({toolPath("alertdemo")}, c.keys, scratch.root);
    EXPECT_EQ(r.status, c.status) << c.keys;
    EXPECT_EQ(r.out, c.out) << c.keys;
    if (c.firstMessage == nullptr) {
      EXPECT_FALSE(fileExists(scratch.path("CATASTRO.TXT")));
      continue;
    }
    EXPECT_NE(r.err.find(c.firstMessage), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(">>> YOU SHOULD REBOOT YOUR COMPUTER <<<\n"), std::string::npos);
    // The second stop is nested: it logs nothing.
    std::string log = readFile(scratch.path("CATASTRO.TXT"));
    EXPECT_TRUE(isLogRecord(log, c.firstMessage)) << log;
  }
}

// Keys written to a pipe that has been silent while the demo waited still
// arrive: f after a pause raises the stop, the next key (the end of the
// input) the nested one.
TEST(AlertEndToEnd, DemoOnASilentPipeWaitsForTheNextKey) {
  TempDir scratch;
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    for (int fd : {in[0], in[1], out[0], out[1], quiet}) close(fd);
    if (chdir(scratch.root.c_str()) != 0) _exit(126);
    std::string demo = toolPath("alertdemo");
    execl(demo.c_str(), demo.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "a", 1), 1);
  EXPECT_TRUE(settlesIntoEndlessWait(pid));  // waiting for the next key, not the end
  ASSERT_EQ(write(in[1], "f", 1), 1);
  close(in[1]);
  std::string shown;
  char chunk[256];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) shown.append(chunk, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 80) << status;
  EXPECT_EQ(shown, "Resumed at the recovery point with 70.\n");
}

TEST(AlertEndToEnd, DemoOnATerminalShowsKeysAndTheNestedEnding) {
  TempDir scratch;
  PtyRun run({toolPath("alertdemo")}, scratch.root, {});
  ASSERT_GT(run.pid, 0);
  const TerminalModel &s = run.screen;
  ASSERT_TRUE(run.readUntil([&] { return s.text(6).find("Press keys") != std::string::npos; }));
  ASSERT_TRUE(run.readUntil([&] { return !run.canonical(); }));  // the key wait has begun
  ASSERT_EQ(write(run.master, "\x1bOP", 3), 3);  // F1
  ASSERT_TRUE(run.readUntil([&] { return s.text(10).find("readKey 3B00") != std::string::npos; }))
      << s.text(10);
  EXPECT_NE(s.text(10).find("scan 3B"), std::string::npos);
  ASSERT_EQ(write(run.master, "f", 1), 1);
  ASSERT_TRUE(run.readUntil([&] { return s.text(19).find("with 70") != std::string::npos; }));
  EXPECT_EQ(s.text(11, 12, 70), windowLine("DEMO STOP 1 REQUESTED WITH KEY f"));
  EXPECT_TRUE(run.running());
  ASSERT_EQ(write(run.master, "\r", 1), 1);
  EXPECT_EQ(run.finish(), 80);
  EXPECT_EQ(s.text(13, 12, 70).find("         ►►► YOU SHOULD REBOOT YOUR COMPUTER ◄◄◄ "), 0u)
      << s.text(13, 12, 70);
  EXPECT_TRUE(run.canonical());
}

}  // namespace
