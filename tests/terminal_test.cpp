// The terminal as the display: what reaches a pseudo-terminal when the
// screen changes, the glyphs, the cursor, the bell and the end of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

// A pseudo-terminal whose output side is read as it comes, so that no
// drawing can fill its buffer and block.  A test that forks does so before
// the reader thread starts (a child forked beside a running thread can
// inherit a lock that thread held, and hang at exit).
struct Pty {
  explicit Pty(bool reading = true) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    if (reading) startReading();
  }
  void startReading() { reader = std::thread([this] { readAll(); }); }
  ~Pty() {
    stop = true;
    if (reader.joinable()) reader.join();
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  Pty(const Pty &) = delete;
  Pty &operator=(const Pty &) = delete;

  void readAll() {
    char chunk[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      int ready = poll(&p, 1, 20);
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0) {
          std::lock_guard<std::mutex> hold(lock);
          received.append(chunk, static_cast<std::size_t>(n));
          continue;
        }
      }
      if (stop || (ready > 0 && (p.revents & (POLLHUP | POLLERR)) != 0)) return;
    }
  }

  // Everything received since the last call.  The drawing has been written
  // before this is called; the pseudo-terminal passes it on a moment later,
  // so this waits for the first bytes (when some are expected) and then
  // until nothing more arrives.
  std::string take(bool expectSome = true) {
    for (int i = 0; i < 500 && expectSome && size() == 0; ++i) usleep(10000);
    std::size_t seen = size();
    for (int quiet = 0; quiet < 5; ++quiet) {
      usleep(10000);
      if (size() != seen) {
        seen = size();
        quiet = -1;
      }
    }
    std::lock_guard<std::mutex> hold(lock);
    std::string text = received;
    received.clear();
    return text;
  }

  std::size_t size() {
    std::lock_guard<std::mutex> hold(lock);
    return received.size();
  }

  int master = -1;
  int slave = -1;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::string received;
  std::thread reader;
};

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Terminal, FirstDrawingClearsAndDrawsTheColouredText) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  setAnsiMode(1);
  screenPrintf("\x1b[1;33;44mHello\x1b[0m");
  std::string out = pty.take();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;93;44mHello\x1b[0;37;40m"), std::string::npos) << out;
  // Every cell of the screen is drawn once: 2,000 glyphs.
  EXPECT_EQ(count(out, " ") + 5, 2000u);
  // The cursor ends where the BIOS cursor is, shown.
  EXPECT_NE(out.rfind("\x1b[1;6H\x1b[?25h"), std::string::npos);
}

TEST(Terminal, LaterDrawingsSendOnlyTheChangedCells) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  screenPrintf("abc");
  pty.take();
  setCursor(10, 3);
  screenPrintf("X");
  std::string out = pty.take();
  EXPECT_EQ(out, "\x1b[?25l\x1b[4;11HX\x1b[?25h");
  screenPrintf("");
  EXPECT_EQ(pty.take(false), "");
  // A cursor move alone moves the terminal's cursor.
  setCursor(0, 24);
  terminalRefresh();
  EXPECT_EQ(pty.take(), "\x1b[25;1H");
}

TEST(Terminal, GlyphsAttributesAndBlink) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  terminalRefresh();
  pty.take();
  setRawAttribute(0xCE);
  screenPrintf("%c%c%c%c%c", 0x01, 0x1B, 0x7F, 0xDB, 0xB0);
  std::string out = pty.take();
  EXPECT_NE(out.find("\x1b[0;93;41;5m\u263A\u2190\u2302\u2588\u2591"), std::string::npos) << out;
}

TEST(Terminal, GlyphTable) {
  EXPECT_STREQ(cp437Glyph(0x00), " ");
  EXPECT_STREQ(cp437Glyph(0x01), "\u263A");
  EXPECT_STREQ(cp437Glyph(0x0A), "\u25D9");
  EXPECT_STREQ(cp437Glyph(0x10), "\u25BA");
  EXPECT_STREQ(cp437Glyph(0x1B), "\u2190");
  EXPECT_STREQ(cp437Glyph('A'), "A");
  EXPECT_STREQ(cp437Glyph(0x7F), "\u2302");
  EXPECT_STREQ(cp437Glyph(0x80), "\u00C7");
  EXPECT_STREQ(cp437Glyph(0xC9), "\u2554");
  EXPECT_STREQ(cp437Glyph(0xE1), "\u00DF");
  EXPECT_STREQ(cp437Glyph(0xFE), "\u25A0");
  EXPECT_STREQ(cp437Glyph(0xFF), " ");
}

TEST(Terminal, HiddenCursorShapeHidesTheTerminalsCursor) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  screenPrintf("x");
  pty.take();
  setCursorShape(0);
  terminalRefresh();
  EXPECT_EQ(pty.take(), "\x1b[?25l");
  setCursorShape(1);
  terminalRefresh();
  EXPECT_EQ(pty.take(), "\x1b[?25h");
}

// The view is as wide as the terminal and moves right with the cursor: the
// cursor stands after the thirtieth q, so columns 11-30 are shown.
TEST(Terminal, SmallTerminalGetsTheCellsThatFit) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 20, 3);
  setCursor(0, 2);
  screenPrintf("%s", std::string(30, 'q').c_str());
  std::string out = pty.take();
  EXPECT_EQ(count(out, "q"), 19u);
  EXPECT_EQ(count(out, " ") + 19, 60u);
}

TEST(Terminal, SpeakerRingsTheTerminalBellOnce) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  screenPrintf("\a");
  std::string out = pty.take();
  EXPECT_EQ(count(out, "\a"), 1u);
  setBellTone(0);
  screenPrintf("\a");
  EXPECT_EQ(count(pty.take(false), "\a"), 0u);
}

TEST(Terminal, EndOfProgramLeavesTheTerminalUsable) {
  Pty pty(false);
  ASSERT_GE(pty.slave, 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child > 0) pty.startReading();
  if (child == 0) {
    terminalAttach(pty.slave, 80, 25);
    screenPrintf("bye");
    setCursorShape(0);
    setRawAttribute(0x4F);
    setCursor(0, 0);
    screenPrintf("B");  // drawn by the refresh of this call
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string out = pty.take();
  // The row below "Bye", and the black drawn below it cleared.
  const std::string tail = "\x1b[0m\x1b[2;1H\x1b[J\x1b[?25h";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// Standard error is a pipe here: nothing is drawn on it, not even at exit.
TEST(Terminal, NothingIsDrawnWithoutATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int attached = terminalAttached() ? 1 : 0;
    screenPrintf("quiet\a");
    clearToEndOfLine();
    terminalRefresh();
    std::exit(attached);
  }
  close(pipeEnds[1]);
  std::string out;
  char chunk[256];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "");
}

// A drawing far larger than the terminal's output buffer (every cell a
// new colour and a three-byte glyph) arrives whole and in order: each
// cell's colour change is followed by its glyph, 2,000 times.
TEST(Terminal, DrawingLargerThanItsBufferArrivesWhole) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  terminalAttach(pty.slave, 80, 25);
  std::uint8_t *area = videoArea(activeVideoSegment());
  for (int cell = 0; cell < 2000; ++cell) {
    area[cell * 2] = 0xDB;                                                    // full block
    area[cell * 2 + 1] = static_cast<std::uint8_t>(cell % 2 == 0 ? 0x1E : 0x4F);
  }
  terminalRefresh();
  std::string out = pty.take();
  ASSERT_GT(out.size(), 8192u);
  EXPECT_EQ(count(out, "\x1b[0;93;44m\u2588"), 1000u);
  EXPECT_EQ(count(out, "\x1b[0;97;41m\u2588"), 1000u);
  EXPECT_EQ(count(out, "\u2588"), 2000u);
}
