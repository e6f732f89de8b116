/*
 * Keeps a single line of figures on standard error while a long job runs. startProgress resets the
 * shared state, updateProgress decides from the clock whether to draw, and endProgress or the
 * signal path wipes the line. The `shown` flag links them: nothing is erased unless a line was
 * drawn.
 */
#include "platform/progress.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

#include <unistd.h>

namespace zunpak {

namespace {

// The clock is read on every eighth update; a line appears after
// showAfter (ZUNPAK_PROGRESS_AFTER_MS sets another delay, for tests) and
// is rewritten every redrawEvery.
const int updatesPerLook = 8;
const std::int64_t defaultShowAfterMs = 1000;
const std::int64_t redrawEveryMs = 250;

using Clock = std::chrono::steady_clock;

int watching = 0;
volatile std::sig_atomic_t shown = 0;  // read by a signal handler
int updatesToLook = 0;
std::int64_t totalBytes = 0;
std::int64_t showAfterMs = defaultShowAfterMs;
Clock::time_point started;
Clock::time_point lastDrawn;

std::int64_t msSince(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

std::int64_t delayFromEnvironment() {
#ifndef ZUNPAK_TEST_SEAMS
  return defaultShowAfterMs;
#else
  const char *text = std::getenv("ZUNPAK_PROGRESS_AFTER_MS");
  if (text == nullptr || *text == '\0') return defaultShowAfterMs;
  char *end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  // Trailing characters or a negative number fall back to the default: "500" gives 500, "500ms"
  // gives 1000. "0" is accepted and draws at the first look.
  return *end == '\0' && value >= 0 ? value : defaultShowAfterMs;
#endif
}

void drawLine(std::int64_t done, std::int64_t position, std::int64_t elapsedMs) {
  double megabytes = static_cast<double>(done) / 1e6;
  // With a delay of 0 the elapsed time can be 0 ms, so a floor of 0.001 s keeps the speed from
  // dividing by zero.
  double seconds = elapsedMs > 0 ? static_cast<double>(elapsedMs) / 1000.0 : 0.001;
  if (totalBytes > 0) {
    // Integer division rounds down: 999 of 1000 bytes shows 99%.
    long percent = static_cast<long>(position * 100 / totalBytes);
    std::fprintf(stderr, "\r\033[K%.1f MB done, %ld%%, %.1f MB/s", megabytes, percent,
                 megabytes / seconds);
  } else {
    std::fprintf(stderr, "\r\033[K%.1f MB done, %.1f MB/s", megabytes, megabytes / seconds);
  }
  std::fflush(stderr);
}

}  // namespace

void startProgress(std::int64_t total) {
  watching = standardErrorIsTerminal();
  shown = 0;
  updatesToLook = 0;
  totalBytes = total > 0 ? total : 0;
  showAfterMs = delayFromEnvironment();
  started = Clock::now();
}

void updateProgress(std::int64_t done, std::int64_t position) {
  // The counter starts at 0, so the first update looks at the clock, then the eighth after it.
  if (watching == 0 || --updatesToLook > 0) return;
  updatesToLook = updatesPerLook;
  std::int64_t elapsed = msSince(started);
  if (elapsed < showAfterMs) return;
  // lastDrawn holds a time for this file only once `shown` is set, so that is tested first.
  if (shown != 0 && msSince(lastDrawn) < redrawEveryMs) return;
  drawLine(done, position, elapsed);
  shown = 1;
  lastDrawn = Clock::now();
}

int progressWatching() { return watching; }

void endProgress() {
  if (shown != 0) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  shown = 0;
  watching = 0;
}

void eraseProgressFromSignal() {
  if (shown == 0) return;
  static const char erase[] = "\r\033[K";
  // stdio is not async-signal-safe, write is; the - 1 leaves out the closing NUL.
  ssize_t ignored = write(STDERR_FILENO, erase, sizeof erase - 1);
  (void)ignored;
  shown = 0;
}

}  // namespace zunpak
