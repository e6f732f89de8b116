// The PC clock as DOS reports it: the local date and time of the system,
// and the millisecond wait that paces animations.  Tests can set the clock
// to a fixed reading and watch or skip the waits.
#pragma once
#include <cstdint>

namespace zunpak {

// One reading of the clock, in the units DOS gets date (2Ah) and get time
// (2Ch) report: year 1980-2107, month 1-12, day 1-31, weekday 0 Sunday to
// 6 Saturday, hour 0-23, minute 0-59, second 0-59, hundredths 0-99.
struct ClockReading {
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
  std::uint8_t weekday;
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint8_t hundredths;
};

// The current local date and time (or the reading a test has set).
ClockReading clockNow();

// Test seam: clockNow answers `reading` from now on; null returns to the
// system's clock.
void clockSetForTest(const ClockReading *reading);

// Waits `milliseconds` ms (unless a test skips waits).
void waitMilliseconds(std::uint16_t milliseconds);

// Test seam: with `skip` set, waits return at once.  Either way every
// wait is counted, and the observer (when set) is called with its length
// before it begins, so a test can look at the screen between frames.
void clockSkipWaits(bool skip);
using WaitObserver = void (*)(std::uint16_t milliseconds);
void clockObserveWaits(WaitObserver observer);
std::uint32_t clockWaitCount();

}  // namespace zunpak
