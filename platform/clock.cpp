#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zunpak {

namespace {

bool clockFixed = false;
ClockReading fixedReading = {1980, 1, 1, 2, 0, 0, 0, 0};
bool skipWaits = false;
WaitObserver waitObserver = nullptr;
std::uint32_t waitCount = 0;

// The time zone is read once, before main (the runtime keeps it on the
// heap): every later reading of the clock then takes nothing from the
// heap, so the fatal report can read it when memory is gone.
const bool zoneRead = (tzset(), true);

// Years outside what a DOS date can hold are pinned to its ends.
std::uint16_t dosYear(int tmYear) {
  int year = tmYear + 1900;
  if (year < 1980) return 1980;
  if (year > 2107) return 2107;
  return static_cast<std::uint16_t>(year);
}

ClockReading systemReading() {
  struct timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  ClockReading r;
  r.year = dosYear(local.tm_year);
  r.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  r.day = static_cast<std::uint8_t>(local.tm_mday);
  r.weekday = static_cast<std::uint8_t>(local.tm_wday);
  r.hour = static_cast<std::uint8_t>(local.tm_hour);
  r.minute = static_cast<std::uint8_t>(local.tm_min);
  // A leap second (60) reads as 59, as DOS would never report it.
  r.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  r.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000L);
  return r;
}

// The commands' tests skip the waits of the programs they run by setting
// ZUNPAK_SKIP_WAITS=1 in their environment (read by the test build only);
// without it every wait is made.
bool skipFromEnvironment() {
  static int skip = -1;
  if (skip < 0) {
    skip = 0;
#ifdef ZUNPAK_TEST_SEAMS
    const char *text = std::getenv("ZUNPAK_SKIP_WAITS");
    skip = text != nullptr && text[0] == '1' ? 1 : 0;
#endif
  }
  return skip == 1;
}

}  // namespace

ClockReading clockNow() { return clockFixed ? fixedReading : systemReading(); }

void clockSetForTest(const ClockReading *reading) {
  clockFixed = reading != nullptr;
  if (reading != nullptr) fixedReading = *reading;
}

void waitMilliseconds(std::uint16_t milliseconds) {
  ++waitCount;
  if (waitObserver != nullptr) waitObserver(milliseconds);
  if (skipWaits || skipFromEnvironment()) return;
  struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void clockSkipWaits(bool skip) { skipWaits = skip; }

void clockObserveWaits(WaitObserver observer) { waitObserver = observer; }

std::uint32_t clockWaitCount() { return waitCount; }

}  // namespace zunpak
