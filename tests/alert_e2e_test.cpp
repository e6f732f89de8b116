// Fatal stops of whole programs: zunpak running out of memory on a
// pseudo-terminal (the alert drawn, a key awaited and answered, status 90
// and the log record), the same in a script with no terminal, and the
// alertdemo host program resuming at its recovery point and ending with 80.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "testdirs.h"

namespace {

// True when `text` holds a stamp DD-MON-YY HH:MM:SS at `at`.
bool stampAt(const std::string &text, std::size_t at) {
  const char shape[] = "99-AAA-99 99:99:99";
  if (text.size() < at + 18) return false;
  for (std::size_t k = 0; k < 18; ++k) {
    char c = text[at + k];
    bool fits = shape[k] == '9' ? (c >= '0' && c <= '9')
                : shape[k] == 'A' ? (c >= 'A' && c <= 'Z')
                                  : c == shape[k];
    if (!fits) return false;
  }
  return true;
}

// One log record: an empty line, then the stamp and `message` (CR LF).
bool isLogRecord(const std::string &log, const std::string &message) {
  return log.size() == 2 + 18 + 1 + message.size() + 2 && log.compare(0, 2, "\r\n") == 0 &&
         stampAt(log, 2) && log.compare(20, std::string::npos, " " + message + "\r\n") == 0;
}


// Enough of a terminal to follow what is drawn: cursor moves (CSI H), a
// clear (CSI 2 J), carriage return, line feed and UTF-8 glyphs on an
// 80 x 25 grid; colours and other sequences are passed over.
struct TerminalModel {
  std::vector<std::string> cells = std::vector<std::string>(80 * 25, " ");
  int row = 0, column = 0;
  std::string pending;  // bytes of an unfinished sequence or glyph

  void feed(const std::string &bytes) {
    pending += bytes;
    std::size_t k = 0;
    while (k < pending.size()) {
      std::size_t used = step(k);
      if (used == 0) break;  // wait for the rest
      k += used;
    }
    pending.erase(0, k);
  }

  std::size_t step(std::size_t k) {
    unsigned char c = static_cast<unsigned char>(pending[k]);
    if (c == 0x1B) return escape(k);
    if (c == '\r') { column = 0; return 1; }
    if (c == '\n') { row = row < 24 ? row + 1 : 24; return 1; }
    if (c < 0x20) return 1;
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (k + length > pending.size()) return 0;
    if (row < 25 && column < 80) cells[row * 80 + column] = pending.substr(k, length);
    ++column;
    return length;
  }

  std::size_t escape(std::size_t k) {
    if (k + 1 >= pending.size()) return 0;
    if (pending[k + 1] != '[') return 2;
    std::size_t end = k + 2;
    while (end < pending.size() && (pending[end] < 0x40 || pending[end] > 0x7E)) ++end;
    if (end >= pending.size()) return 0;
    std::string params = pending.substr(k + 2, end - k - 2);
    if (pending[end] == 'H') {
      int r = 1, c = 1;
      std::sscanf(params.c_str(), "%d;%d", &r, &c);
      row = r - 1;
      column = c - 1;
    } else if (pending[end] == 'J' && params == "2") {
      for (auto &cell : cells) cell = " ";
    }
    return end - k + 1;
  }

  std::string text(int r, int from = 0, int to = 79) const {
    std::string out;
    for (int c = from; c <= to; ++c) out += cells[r * 80 + c];
    return out;
  }
};

// A command run with its standard input, output and error on a
// pseudo-terminal of 80 x 25, in folder `cwd`.
struct PtyRun {
  int master = -1;
  int slave = -1;  // kept open, so that the terminal's mode can be read
  pid_t pid = -1;
  TerminalModel screen;
  std::string received;

  PtyRun(const std::vector<std::string> &argv, const std::string &cwd,
         const std::vector<std::string> &env) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string slaveName = ptsname(master);
    struct winsize size = {25, 80, 0, 0};
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ioctl(slave, TIOCSWINSZ, &size);
    pid = fork();
    if (pid == 0) startChild(argv, cwd, env, slaveName);
  }

  [[noreturn]] void startChild(const std::vector<std::string> &argv, const std::string &cwd,
                               const std::vector<std::string> &env, const std::string &name) {
    setsid();
    int tty = open(name.c_str(), O_RDWR);  // becomes the controlling terminal
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    close(master);
    close(slave);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }

  ~PtyRun() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  // One read of what the program drew, waiting up to `ms`; false when
  // nothing came.
  bool readSome(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
    screen.feed(std::string(buffer, static_cast<std::size_t>(got)));
    return true;
  }

  // Reads until `done` holds or the program has drawn nothing for long (a
  // bound against hanging, not a timing check).
  template <typename Done>
  bool readUntil(Done done) {
    for (int idle = 0; idle < 100 && !done();) idle = readSome(100) ? 0 : idle + 1;
    return done();
  }

  bool running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }

  // Reads on until the program has ended, then what it left behind; its
  // exit status (128 + signal when killed, -1 when it did not end).
  int finish() {
    int status = 0;
    pid_t ended = 0;
    for (int idle = 0; idle < 100 && ended == 0;) {
      idle = readSome(100) ? 0 : idle + 1;
      ended = waitpid(pid, &status, WNOHANG);
    }
    if (ended != pid) return -1;
    while (readSome(0)) {
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool canonical() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
  }
};

std::string windowLine(const std::string &text) { return text + std::string(59 - text.size(), ' '); }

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
