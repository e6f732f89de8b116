// A progress line for long work.  When standard error is a terminal and a
// file has taken more than about a second, one line there shows the bytes
// done, the percentage where the total is known and the speed in MB/s; it
// is rewritten a few times a second and erased by endProgress, before the
// report line.  When standard error is not a terminal nothing is shown.
// No timer: the clock is looked at on every few updates.
#pragma once
#include <cstdint>

namespace zunpak {

// Starts watching one file; `total` is the size that `position` below
// runs up to (0 when it is not known).
void startProgress(std::int64_t total);

// Called once per buffer: `done` bytes processed so far (the figure
// shown), `position` how far into the total they are.
void updateProgress(std::int64_t done, std::int64_t position);

// 1 while a line may be shown (standard error is a terminal), so that a
// caller need not work out figures for nothing.
int progressWatching();

// Erases the line when one is shown.
void endProgress();

// For a signal handler that ends the program: erases the line when one is
// shown, with nothing but write(2).
void eraseProgressFromSignal();

}  // namespace zunpak
