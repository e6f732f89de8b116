// Drawing on the terminal, leaving it at the end and on a signal take no
// memory from the heap: the fatal-error alert is drawn when the heap is
// gone.  This program counts every operator new while counting is on.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/format.h"
#include "screen/output.h"
#include "support/termscreen.h"
#include "platform/videomemory.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

void *take(std::size_t size) {
  if (counting) ++allocations;
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void *operator new(std::size_t size) { return take(size); }
void *operator new[](std::size_t size) { return take(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs after the terminal's own exit hook (registered later, run sooner)
// and reports what it counted as the exit status.
void reportCount() { _exit(allocations > 0 ? 3 : 0); }

// Colours, every glyph, the monochrome adapter, a small terminal whose view
// moves, a resize: each kind of drawing once.
void drawEverything(int slave) {
  std::atexit(reportCount);
  terminalAttach(slave, 80, 25);
  terminalRefresh();  // hooks set, the terminal cleared: counting starts here
  counting = true;
  for (int i = 0; i < 256; ++i) {
    setRawAttribute(static_cast<std::uint16_t>(i));
    screenPrintf("%c", i == 0 ? 1 : i);
  }
  terminalBell();
  videoSelectMode(7);
  terminalRefresh();
  terminalAttach(slave, 60, 15);
  setCursor(79, 24);
  terminalRefresh();
  setCursor(0, 0);
  terminalRefresh();
  raise(SIGWINCH);
  terminalRefresh();
}

}  // namespace

TEST(TerminalAllocation, DrawingAndTheEndTakeNoHeap) {
  PtyPair pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, drawEverything);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << "the drawing or the end took memory";
  TermScreen screen(80, 25);
  screen.feed(run.terminal);
  EXPECT_TRUE(screen.cursorVisible);  // the end was drawn
}

// The handler the program had before hears the signal after the terminal's
// handler is done, and reports the count.
TEST(TerminalAllocation, ASignalTakesNoHeap) {
  PtyPair pty(80, 25);
  ASSERT_GE(pty.slave, 0);
  PtyRun run = runInChild(pty, [](int slave) {
    struct sigaction report {};
    report.sa_handler = [](int) { _exit(allocations > 0 ? 3 : 0); };
    sigaction(SIGTERM, &report, nullptr);
    terminalAttach(slave, 80, 25);
    screenPrintf("text");
    counting = true;
    raise(SIGTERM);
    _exit(4);
  });
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << "the signal's path took memory";
  TermScreen screen(80, 25);
  screen.feed(run.terminal);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.cursorRow, 1);
}
