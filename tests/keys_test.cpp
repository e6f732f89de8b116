// The BIOS keyboard stand-in: bytes and escape sequences to key words,
// the end of the input, pipes and terminals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/keys.h"
#include "testdirs.h"
#include "platform/keys_testing.h"

using namespace zunpak;

namespace {

// The scan code is in the high byte (1C) and the character in the low byte (0D). This is also the
// word every read gives once the input has ended.
const std::uint16_t kEnter = 0x1C0D;

// Every key the bytes give, up to the end of the input.
std::vector<std::uint16_t> keysOf(const std::string &bytes) {
  keysFeedBytes(bytes.data(), bytes.size());
  // The end must be tested before each read: past it biosReadKey goes on giving Enter, and those
  // Enters would join the result. The limit of 100 turns an end that is never reached into a
  // failed comparison instead of a hang.
  std::vector<std::uint16_t> keys;
  while (!keysAtEnd() && keys.size() < 100) keys.push_back(biosReadKey());
  return keys;
}

struct StreamCase {
  const char *name;
  // A std::string, so that a case can hold a zero byte; such a case must pass its length, as
  // "\0\xe9" with 2 does.
  std::string bytes;
  std::vector<std::uint16_t> keys;
};

TEST(KeyStream, BytesAndSequencesBecomeKeyWords) {
  // Each word is the scan code times 256 plus the character: 'a' gives 1E and 61, so 0x1E61.
  // Cursor and function keys have no character and leave the low byte 0, as ESC [ A gives 0x4800.
  // An unknown or unfinished sequence adds no word, so "a", ESC, "[1" gives just the 'a'.
  const StreamCase cases[] = {
      {"letters", "aZ", {0x1E61, 0x2C5A}},
      {"digits and shifted", "1!0)", {0x0231, 0x0221, 0x0B30, 0x0B29}},
      {"punctuation", " -=[];'`\\,./", {0x3920, 0x0C2D, 0x0D3D, 0x1A5B, 0x1B5D, 0x273B, 0x2827,
                                        0x2960, 0x2B5C, 0x332C, 0x342E, 0x352F}},
      {"shifted punctuation", "_+{}:\"~|<>?@#$%^&*(", {0x0C5F, 0x0D2B, 0x1A7B, 0x1B7D, 0x273A,
                                                      0x2822, 0x297E, 0x2B7C, 0x333C, 0x343E,
                                                      0x353F, 0x0340, 0x0423, 0x0524, 0x0625,
                                                      0x075E, 0x0826, 0x092A, 0x0A28}},
      {"control keys", std::string("\r\t\b\x01\x1a\n\x7f", 7),
       {0x1C0D, 0x0F09, 0x0E08, 0x1E01, 0x2C1A, 0x240A, 0x0E7F}},
      {"ctrl-@ and high bytes", std::string("\0\xe9", 2), {0x0300, 0x00E9}},
      {"esc alone at the end", "\x1b", {0x011B}},
      {"esc then a letter", "\x1bx", {0x011B, 0x2D78}},
      {"esc esc sequence", "\x1b\x1b[A", {0x011B, 0x4800}},
      {"cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"application cursor keys", "\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"home and end", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"F1-F5 as tilde codes", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
      {"linux console F1-F5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
      {"modifiers are dropped", "\x1b[1;5A\x1b[5;2~\x1b[1;2P", {0x4800, 0x4900, 0x3B00}},
      {"shift-tab", "\x1b[Z", {0x0F00}},
      {"unknown sequences vanish", "\x1b[24~\x1b[99~\x1b[?1;2cq\x1bOx", {0x1071}},
      {"sequence cut short by the end", "a\x1b[1", {0x1E61}},
      {"sequence broken by a control", "\x1b[1\r", {0x1C0D}},
      {"nothing", "", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.name;
}

TEST(KeyStream, EndOfInputAnswersEnterForever) {
  keysFeedBytes("x", 1);
  EXPECT_FALSE(keysAtEnd());
  EXPECT_EQ(biosReadKey(), 0x2D78);
  // Three rounds show that the end is a lasting state and not one queued Enter. A key is reported
  // as waiting too, so a caller that polls before it reads does not stall.
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(keysAtEnd());
    EXPECT_EQ(biosKeyWaiting(), 1);
    EXPECT_EQ(biosReadKey(), kEnter);
  }
}

TEST(KeyStream, WaitingTestRemovesNothingAndOrderHoldsPastAFullBuffer) {
  std::string bytes;
  // The letters wrap after 'z', so the 40 keys run from a to z and then from a to n, 8 more than
  // the buffer holds.
  for (int k = 0; k < 40; ++k) bytes += static_cast<char>('a' + k % 26);
  keysFeedBytes(bytes.data(), bytes.size());
  EXPECT_EQ(biosKeyWaiting(), 1);  // fills the 32-key buffer
  EXPECT_EQ(biosKeyWaiting(), 1);
  for (int k = 0; k < 40; ++k) {
    // Tests again with 20 keys taken and 20 to come, when the buffer has room: topping it up must
    // not disturb the order.
    if (k == 20) {
      EXPECT_EQ(biosKeyWaiting(), 1);
    }
    ASSERT_EQ(biosReadKey() & 0xFF, static_cast<unsigned>('a' + k % 26)) << k;
  }
  EXPECT_TRUE(keysAtEnd());
}

TEST(KeyStream, FedKeyWordsThenEnter) {
  // The last word is zero on purpose: it must come through as a key and not be taken for "no key"
  // or for the end.
  const std::uint16_t words[] = {0x3B00, 0x1E61, 0x0000};
  keysFeedWords(words, 3);
  EXPECT_EQ(biosKeyWaiting(), 1);
  EXPECT_EQ(biosReadKey(), 0x3B00);
  EXPECT_EQ(biosReadKey(), 0x1E61);
  EXPECT_FALSE(keysAtEnd());
  EXPECT_EQ(biosReadKey(), 0x0000);
  EXPECT_TRUE(keysAtEnd());
  EXPECT_EQ(biosReadKey(), kEnter);
  // Three fed words and one Enter from the end; the waiting test at the start is not counted.
  EXPECT_EQ(keysReadCount(), 4u);
}

TEST(KeyStream, PipeKeysArriveAndAnIdlePipeHasNone) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  keysAttach(p[0]);
  EXPECT_EQ(biosKeyWaiting(), 0);  // open and empty: nothing waits, nothing ends
  EXPECT_FALSE(keysAtEnd());
  // Five bytes but two keys: 'q', then the four-byte sequence for PgDn.
  ASSERT_EQ(write(p[1], "q\x1b[6~", 5), 5);
  EXPECT_EQ(biosKeyWaiting(), 1);
  EXPECT_EQ(biosReadKey(), 0x1071);
  EXPECT_EQ(biosReadKey(), 0x5100);
  EXPECT_EQ(biosKeyWaiting(), 0);
  // Closing the only write end is what ends the input; until then an empty pipe just has no key.
  close(p[1]);
  EXPECT_EQ(biosReadKey(), kEnter);
  EXPECT_TRUE(keysAtEnd());
  close(p[0]);
}

// A pipe that stays silent is waited out: it neither invents an Enter nor
// counts as ended, so the keys written to it later all arrive.
TEST(KeyStream, SilentPipeIsWaitedForAndLaterKeysArrive) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  keysAttach(p[0]);
  // Zero means that the reader has not started; the kernel's thread number, once stored, lets this
  // thread watch the reader's wait.
  std::atomic<long> tid{0};
  std::uint16_t keys[3] = {0, 0, 0};
  std::thread reader([&] {
    tid = syscall(SYS_gettid);
    for (std::uint16_t &key : keys) key = biosReadKey();
  });
  while (tid == 0) usleep(1000);
  bool waited = settlesIntoEndlessWait(tid);
  EXPECT_TRUE(waited);
  ASSERT_EQ(write(p[1], "a", 1), 1);
  // The reader has taken the 'a' and must be waiting again before the 'f' is written, so the
  // second key also arrives during a wait.
  EXPECT_TRUE(settlesIntoEndlessWait(tid) && waited);
  ASSERT_EQ(write(p[1], "f", 1), 1);
  // The third read can return only because the pipe ends here; without this the join would block.
  close(p[1]);
  reader.join();
  EXPECT_EQ(keys[0], 0x1E61);
  EXPECT_EQ(keys[1], 0x2166);
  EXPECT_EQ(keys[2], kEnter);  // then the end of the input
  EXPECT_TRUE(keysAtEnd());
  close(p[0]);
}

TEST(KeyStream, ClosedStandardInputEndsAtOnce) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[1]);
  // Nothing is opened between here and the attach, so the number stays unused and reading from it
  // fails; that failure must count as the end of the input.
  close(p[0]);  // p[0] is now a closed descriptor
  keysAttach(p[0]);
  EXPECT_EQ(biosReadKey(), kEnter);
  EXPECT_TRUE(keysAtEnd());
}

// A pseudo-terminal pair: keys typed on the master reach the slave.
struct Pty {
  int master = -1;
  int slave = -1;
  // On any failure slave stays -1, which the tests check before they go on. The slave can be
  // opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming the test's
  // controlling terminal.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // True while the terminal hands over whole lines, its mode before the keyboard opens it; asked
  // of the slave, whose settings the keyboard changes.
  bool canonical() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
  }
  void type(const char *bytes) const {
    auto n = static_cast<ssize_t>(std::strlen(bytes));
    ASSERT_EQ(write(master, bytes, static_cast<std::size_t>(n)), n);
  }
};

TEST(KeyTerminal, RawModeKeysAndTerminalBackspace) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  ASSERT_TRUE(pty.canonical());
  keysAttach(pty.slave);
  EXPECT_EQ(biosKeyWaiting(), 0);  // opens the input: raw mode, nothing typed yet
  EXPECT_FALSE(pty.canonical());
  // Typed only after the switch to raw mode, as line mode would hold the keys back and act on the
  // Backspace itself.
  pty.type("\x1b[5~a\x7f\r");  // no newline: raw mode passes keys at once
  EXPECT_EQ(biosReadKey(), 0x4900);
  EXPECT_EQ(biosReadKey(), 0x1E61);
  // The same byte 7F fed from memory gives 0x0E7F; only a terminal turns it into the Backspace
  // word.
  EXPECT_EQ(biosReadKey(), 0x0E08);  // a terminal's Backspace key
  EXPECT_EQ(biosReadKey(), kEnter);  // CR stays CR
  // Nothing was echoed back to the terminal.
  struct pollfd p = {pty.master, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST(KeyTerminal, ModeIsRestoredAtExitAndOnFatalSignals) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // Runs in the child process of each EXPECT_EXIT. The mode belongs to the terminal and not to a
  // process, so the parent can check afterwards what the child left behind.
  auto enterRawAnd = [&](int how) {
    keysAttach(pty.slave);
    // Called for its effect: it opens the input and so enters raw mode.
    biosKeyWaiting();
    if (how == 0) std::exit(3);
    raise(how);
    // Reached only if the signal did not kill the process; status 4 then fails the KilledBySignal
    // check.
    std::exit(4);
  };
  EXPECT_EXIT(enterRawAnd(0), testing::ExitedWithCode(3), "");
  EXPECT_TRUE(pty.canonical());
  // Restoring the mode must not swallow the signal: the process still has to die of it, so that
  // its parent sees the true cause.
  EXPECT_EXIT(enterRawAnd(SIGTERM), testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(pty.canonical());
  EXPECT_EXIT(enterRawAnd(SIGINT), testing::KilledBySignal(SIGINT), "");
  EXPECT_TRUE(pty.canonical());
  EXPECT_EXIT(enterRawAnd(SIGHUP), testing::KilledBySignal(SIGHUP), "");
  EXPECT_TRUE(pty.canonical());
}

}  // namespace
