/*
 * Packs clock readings and typed text into 16-bit dates and times, and unpacks them for display
 * and day counting. Parsing and the clock functions share packDate and packTime, while the
 * formatters read fields through the small extractors. The formatters write to static buffers, so
 * a result must be used or copied before the same formatter runs again.
 */
#include "support/dosdate.h"

#include <cstdio>

#include "platform/clock.h"

namespace zunpak {

const char monthNames[16][4] = {"000", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL",
                                "AUG", "SEP", "OCT", "NOV", "DEC", "XXX", "XXX", "XXX"};

const std::uint16_t daysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

namespace {

char dateText[9];
char timeText[9];
char monthNameText[10];
char stampText[16];

// The last day number a DosDate can hold: 31 December 2107.
const std::int32_t kLastDayNumber = 46751;

unsigned yearField(DosDate date) { return (date >> 9) & 0x7F; }
unsigned monthField(DosDate date) { return (date >> 5) & 0x0F; }
unsigned dayField(DosDate date) { return date & 0x1F; }
unsigned hourField(DosTime time) { return (time >> 11) & 0x1F; }
unsigned minuteField(DosTime time) { return (time >> 5) & 0x3F; }
// The mask drops the minute bit that the shift brings in next to the doubled seconds.
unsigned secondField(DosTime time) { return (time << 1) & 0x3E; }

// Shifting and adding in 16 bits: out-of-range values carry into the next
// field, and bits above bit 15 are lost.
// The values are taken modulo 2^16 first, as 16-bit registers hold them.
std::uint16_t packDate(unsigned yearsSince1980, unsigned month, unsigned day) {
  unsigned y = static_cast<std::uint16_t>(yearsSince1980);
  unsigned m = static_cast<std::uint16_t>(month);
  unsigned d = static_cast<std::uint16_t>(day);
  // 1 March 1995 packs as 96 + 1 + 7680 = 0x1E61. A month of 16 would add 512, which is one year.
  return static_cast<std::uint16_t>((m << 5) + d + (y << 9));
}

std::uint16_t packTime(unsigned hour, unsigned minute, unsigned second) {
  unsigned h = static_cast<std::uint16_t>(hour);
  unsigned m = static_cast<std::uint16_t>(minute);
  // Seconds are halved as a signed 16-bit value, as the scanned int is.
  unsigned s = static_cast<std::uint16_t>(static_cast<std::int16_t>(second) >> 1);
  return static_cast<std::uint16_t>((h << 11) + (m << 5) + s);
}

bool leapYear(std::int32_t year) { return year % 4 == 0; }

}  // namespace

DosDate todayDate() {
  // One reading supplies all the fields, so they cannot come from either side of midnight.
  ClockReading now = clockNow();
  return packDate(now.year - 1980u, now.month, now.day);
}

std::uint16_t weekday() { return clockNow().weekday; }

DosTime nowTime() {
  ClockReading now = clockNow();
  return packTime(now.hour, now.minute, now.second);
}

const char *formatDate(DosDate date) {
  if (date == 0) return "";
  std::snprintf(dateText, sizeof dateText, "%02u/%02u/%02u", monthField(date), dayField(date),
                (yearField(date) + 1980) % 100);
  return dateText;
}

const char *formatTime(DosTime time) {
  std::snprintf(timeText, sizeof timeText, "%02u:%02u:%02u", hourField(time), minuteField(time),
                secondField(time));
  return timeText;
}

const char *formatDateMonthName(DosDate date) {
  // The month field has four bits, so it cannot index past the 16 names.
  std::snprintf(monthNameText, sizeof monthNameText, "%02u-%s-%02u", dayField(date),
                monthNames[monthField(date)], (yearField(date) + 1980) % 100);
  return monthNameText;
}

const char *formatStamp(DosDate date, DosTime time) {
  const char *name = monthNames[monthField(date)];
  stampText[0] = name[0];
  for (int k = 1; k < 3; ++k) {
    char c = name[k];
    // Only capitals are changed, so the digits of "000" pass through.
    stampText[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The precision of 5 cuts HH:MM:SS to HH:MM.
  std::snprintf(stampText + 3, sizeof stampText - 3, " %2u %-5.5s", dayField(date),
                formatTime(time));
  if (yearField(todayDate()) != yearField(date))
    std::snprintf(stampText + 7, sizeof stampText - 7, " %u", yearField(date) + 1980);
  return stampText;
}

DosDate parseDate(const char *text) {
  int month = 0, day = 0, year = 0;
  if (std::sscanf(text, "%d/%d/%d", &month, &day, &year) != 3) {
    year = static_cast<int>((yearField(todayDate()) + 1980) % 100);
    if (std::sscanf(text, "%d/%d", &month, &day) != 2) return 0xFFFF;
  }
  // 95 gives 95 + 1900 - 1980 = 15, and 5 gives 5 + 2000 - 1980 = 25.
  unsigned century = year < 80 ? 2000u : 1900u;
  return packDate(static_cast<unsigned>(year) + century - 1980u, static_cast<unsigned>(month),
                  static_cast<unsigned>(day));
}

DosTime parseTime(const char *text) {
  int hour = 0, minute = 0, second = 0;
  if (std::sscanf(text, "%d:%d:%d", &hour, &minute, &second) != 3) {
    second = 0;
    if (std::sscanf(text, "%d:%d", &hour, &minute) != 2) return 0xFFFF;
  }
  return packTime(static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                  static_cast<unsigned>(second));
}

std::uint16_t dateToDayNumber(DosDate date) {
  unsigned y = yearField(date), m = monthField(date), d = dayField(date);
  // Also keeps m - 1 inside the 12-entry table.
  if (m < 1 || m > 12) return 0xFFFF;
  unsigned leapDay = (m > 2 && y % 4 == 0) ? 1 : 0;
  // (y + 3) / 4 counts the leap years before year y: 0 for 1980, 1 for 1981. For 31 December 2107
  // the sum is 46355 + 32 + 334 + 0 + 31 - 1 = 46751.
  return static_cast<std::uint16_t>(y * 365 + (y + 3) / 4 + daysBeforeMonth[m - 1] + leapDay + d -
                                    1);
}

DosDate dayNumberToDate(std::uint16_t dayNumber) {
  std::int32_t n = dayNumber;
  if (n > kLastDayNumber) return 0;
  std::int32_t year = 1980, start = 0, length = 366;
  // start is the day number of 1 January of year; day 366 moves on to 1981 because 1980 has days 0
  // to 365.
  while (start + length <= n) {
    start += length;
    ++year;
    length = leapYear(year) ? 366 : 365;
  }
  // December is preset because the loop only tests the first days of February to December. Day 59
  // is not below 31 but is below 60, so it is February, day 59 - 31 + 1 = 29.
  std::int32_t before = 0, month = 12;
  for (std::int32_t m = 1; m <= 11; ++m) {
    std::int32_t f = daysBeforeMonth[m] + ((leapYear(year) && m >= 2) ? 1 : 0);
    if (n - start < f) {
      month = m;
      break;
    }
    before = f;
  }
  return packDate(static_cast<unsigned>(year - 1980), static_cast<unsigned>(month),
                  static_cast<unsigned>(n - start - before + 1));
}

}  // namespace zunpak
