// The keyboard module over the BIOS stand-in: the two-stage key stream,
// folded keys, the held scan code, and the interrupt switches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "platform/keys_testing.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

// An open pipe as the keyboard: keys arrive as they are written, and an
// empty pipe has no key waiting (the input has not ended).
struct PipeKeyboard {
  int fds[2] = {-1, -1};
  PipeKeyboard() {
    if (pipe(fds) == 0) keysAttach(fds[0]);
  }
  ~PipeKeyboard() {
    close(fds[0]);
    close(fds[1]);
  }
  void type(const char *bytes, std::size_t n) const {
    ASSERT_EQ(write(fds[1], bytes, n), static_cast<ssize_t>(n));
  }
};

TEST(Keyboard, ExtendedKeyComesInTwoCodesThroughNextKeyCode) {
  PipeKeyboard keyboard;
  keyboard.type("\x1bOP", 3);  // F1
  EXPECT_EQ(nextKeyCode(), 0);
  EXPECT_EQ(lastScanCode(), 0x3B);
  EXPECT_EQ(keyPending(), 1);  // the held scan code, with the BIOS buffer empty
  EXPECT_EQ(biosKeyWaiting(), 0);
  EXPECT_EQ(nextKeyCode(), 0x3B);
  EXPECT_EQ(lastScanCode(), 0x3B);
  EXPECT_EQ(keyPending(), 0);
  keyboard.type("a", 1);
  EXPECT_EQ(nextKeyCode(), 0x61);
  EXPECT_EQ(lastScanCode(), 0x1E);
}

TEST(Keyboard, ReadKeyFoldsExtendedKeys) {
  const std::uint16_t keys[] = {0x3B00, 0x1E61, 0x4800, 0x011B, 0x1C0D};
  const std::uint16_t results[] = {0x3B00, 0x0061, 0x4800, 0x001B, 0x000D};
  const std::uint16_t scans[] = {0x3B, 0x1E, 0x48, 0x01, 0x1C};
  keysFeedWords(keys, 5);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(readKey(), results[k]) << k;
    EXPECT_EQ(lastScanCode(), scans[k]) << k;
  }
  EXPECT_EQ(readKey(), 0x0D);  // the end of the input: Enter
}

TEST(Keyboard, HeldScanCodeSurvivesReadKey) {
  const std::uint16_t keys[] = {0x3B00, 0x1E61, 0x3062};
  keysFeedWords(keys, 3);
  EXPECT_EQ(nextKeyCode(), 0);
  EXPECT_EQ(readKey(), 0x61);  // a fresh key, not the held code
  EXPECT_EQ(lastScanCode(), 0x1E);
  EXPECT_EQ(keyPending(), 1);
  EXPECT_EQ(nextKeyCode(), 0x3B);
  EXPECT_EQ(lastScanCode(), 0x3B);
  EXPECT_EQ(nextKeyCode(), 0x62);
}

TEST(Keyboard, KeyPendingNeverConsumes) {
  PipeKeyboard keyboard;
  EXPECT_EQ(keyPending(), 0);
  keyboard.type("z", 1);
  EXPECT_EQ(keyPending(), 1);
  EXPECT_EQ(keyPending(), 1);
  EXPECT_EQ(readKey(), 0x7A);
  EXPECT_EQ(keyPending(), 0);
  EXPECT_EQ(keysReadCount(), 1u);
}

TEST(Keyboard, EndOfInputIsEnterForEveryWait) {
  keysFeedBytes("", 0);
  EXPECT_EQ(keyPending(), 1);
  EXPECT_EQ(readKey(), 0x0D);
  EXPECT_EQ(lastScanCode(), 0x1C);
  EXPECT_EQ(nextKeyCode(), 0x0D);
  EXPECT_EQ(nextKeyCode(), 0x0D);
}

TEST(Keyboard, InterruptSwitches) {
  disableInterrupts();
  EXPECT_FALSE(cpuInterruptsEnabled());
  enableInterrupts();
  EXPECT_TRUE(cpuInterruptsEnabled());
}

TEST(Keyboard, ScreenIsDrawnBeforeAWait) {
  int drawn[2];
  ASSERT_EQ(pipe2(drawn, O_NONBLOCK), 0);
  terminalAttach(drawn[1], 80, 25);
  farStoreCell(videoMemory(), 0, 0x4F5A);  // a bright 'Z' on red, by no output call
  char buffer[16384];
  EXPECT_LT(read(drawn[0], buffer, sizeof buffer), 0);  // nothing drawn yet
  keysFeedBytes("", 0);
  readKey();
  ssize_t got = read(drawn[0], buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  EXPECT_NE(std::string(buffer, static_cast<std::size_t>(got)).find('Z'), std::string::npos);
  terminalAttach(-1);
  close(drawn[0]);
  close(drawn[1]);
}

}  // namespace
