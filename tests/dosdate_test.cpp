// Packed DOS dates and times: clock, formatting, parsing, day numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "support/dosdate.h"

using namespace zunpak;

namespace {

// Packs year since 1980 into bits 9-15, month into bits 5-8 and day into bits 0-4, so 1 March 1995
// is 7680 + 96 + 1 = 0x1E61. Nothing is masked: a field too large for its bits would carry into
// the next one, so the cases keep month and day within 15 and 31.
DosDate date(int year, int month, int day) {
  return static_cast<DosDate>(((year - 1980) << 9) + (month << 5) + day);
}

// Seconds are stored halved in five bits, which loses an odd second: 14:05:07 and 14:05:06 both
// give 0x70A3, and 00:00:01 gives 0.
DosTime timeOf(int hour, int minute, int second) {
  return static_cast<DosTime>((hour << 11) + (minute << 5) + (second >> 1));
}

// The weekday is handed over as given, not worked out from the date, so a test that checks it must
// pass it.
void setClock(std::uint16_t year, int month, int day, int hour = 12, int minute = 0,
              int second = 0, int weekdayNumber = 0) {
  ClockReading r = {year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                    static_cast<std::uint8_t>(weekdayNumber), static_cast<std::uint8_t>(hour),
                    static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second), 99};
  clockSetForTest(&r);
}

TEST(DosClock, PacksTheClockReading) {
  setClock(1995, 3, 1, 14, 5, 7, 3);
  EXPECT_EQ(todayDate(), date(1995, 3, 1));
  EXPECT_EQ(nowTime(), timeOf(14, 5, 6));  // odd second and hundredths dropped
  EXPECT_EQ(weekday(), 3);
  // The last day a packed date can hold: 2107 - 1980 = 127 fills the seven year bits. The results
  // are literals here, so this also checks the date and timeOf helpers.
  setClock(2107, 12, 31, 23, 59, 59, 6);
  EXPECT_EQ(todayDate(), 0xFF9F);
  EXPECT_EQ(nowTime(), 0xBF7D);
}

TEST(DosClock, SystemClockGivesAPlausibleDate) {
  // A null reading goes back to the system clock, so only ranges can be checked from here on. The
  // date is read once, which keeps its year, month and day from straddling midnight.
  clockSetForTest(nullptr);
  DosDate today = todayDate();
  EXPECT_GE((today >> 9) & 0x7F, 2024 - 1980);
  int month = (today >> 5) & 0x0F, day = today & 0x1F;
  EXPECT_TRUE(month >= 1 && month <= 12) << month;
  EXPECT_TRUE(day >= 1 && day <= 31) << day;
  EXPECT_LE(weekday(), 6);
  DosTime now = nowTime();
  EXPECT_LE((now >> 11) & 0x1F, 23);
  EXPECT_LE((now >> 5) & 0x3F, 59);
}

// The month field has four bits, so the name table needs 16 entries for any packed date to index
// it within bounds.
TEST(DosDateTables, MonthNamesAndDaysBeforeMonth) {
  const char *names[16] = {"000", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL",
                           "AUG", "SEP", "OCT", "NOV", "DEC", "XXX", "XXX", "XXX"};
  for (int m = 0; m < 16; ++m) {
    EXPECT_STREQ(monthNames[m], names[m]) << m;
    EXPECT_EQ(monthNames[m][3], '\0');
  }
  // Counts for a common year; the leap day has to be added apart. 1 March 1980 is day 59 + 1 = 60.
  const std::uint16_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(daysBeforeMonth[m], before[m]) << m;
}

struct FormatCase {
  DosDate date;
  DosTime time;
  const char *mmddyy;
  const char *ddmonyy;
  const char *hhmmss;
};

TEST(DosDateFormat, Formatters) {
  // Date 0 is special only in the month/day/year form, where it gives empty text. Time 0xFFFF
  // shows the field limits: 31 hours, 63 minutes, 31 * 2 = 62 seconds.
  const FormatCase cases[] = {
      {date(1995, 3, 1), timeOf(14, 5, 6), "03/01/95", "01-MAR-95", "14:05:06"},
      {date(1980, 1, 1), 0, "01/01/80", "01-JAN-80", "00:00:00"},
      {date(2000, 12, 31), timeOf(23, 59, 58), "12/31/00", "31-DEC-00", "23:59:58"},
      {date(2107, 12, 31), timeOf(0, 0, 1), "12/31/07", "31-DEC-07", "00:00:00"},
      {0, 0, "", "00-000-80", "00:00:00"},
      // Fields out of range print as they stand: month 13-15 is XXX.
      {date(1999, 13, 5), 0xFFFF, "13/05/99", "05-XXX-99", "31:63:62"},
      {date(1999, 15, 0), 0, "15/00/99", "00-XXX-99", "00:00:00"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(formatDate(c.date), c.mmddyy) << c.date;
    EXPECT_STREQ(formatDateMonthName(c.date), c.ddmonyy) << c.date;
    EXPECT_STREQ(formatTime(c.time), c.hhmmss) << c.time;
  }
}

// A result lasts only until the next call of the same formatter, which overwrites it; copy the
// text to keep two dates. Different formatters use different buffers, so a date and a time can be
// shown together.
TEST(DosDateFormat, EachFormatterOwnsOneBuffer) {
  const char *first = formatDate(date(1995, 3, 1));
  const char *second = formatDate(date(1996, 4, 2));
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "04/02/96");
  EXPECT_NE(formatDate(0), first);  // the empty text is a constant of its own
  EXPECT_STREQ(first, "04/02/96");
  EXPECT_NE(static_cast<const void *>(formatTime(0)), static_cast<const void *>(first));
  EXPECT_NE(static_cast<const void *>(formatDateMonthName(0)), static_cast<const void *>(first));
}

// The year is compared with the clock, hence the fixed 1995. Both forms are 12 characters wide, so
// stamps line up in a column.
TEST(DosDateFormat, StampShowsTimeThisYearAndYearOtherwise) {
  setClock(1995, 6, 15);
  struct {
    DosDate date;
    DosTime time;
    const char *stamp;
  } cases[] = {
      {date(1995, 3, 1), timeOf(14, 5, 0), "Mar  1 14:05"},
      {date(1995, 12, 25), timeOf(9, 30, 58), "Dec 25 09:30"},
      {date(1994, 3, 1), timeOf(14, 5, 0), "Mar  1  1994"},
      {date(2107, 10, 31), 0, "Oct 31  2107"},
      {date(1995, 14, 9), 0, "Xxx  9 00:00"},
      {date(1995, 0, 9), 0, "000  9 00:00"},
  };
  for (const auto &c : cases) EXPECT_STREQ(formatStamp(c.date, c.time), c.stamp);
  formatTime(timeOf(1, 2, 4));
  formatStamp(date(1995, 3, 1), timeOf(14, 5, 0));
  EXPECT_STREQ(formatTime(timeOf(1, 2, 4)), "01:02:04");
}

// Two-digit years 80 to 99 mean 19xx and 00 to 79 mean 20xx; a missing year comes from the clock.
// Failure is 0xFFFF, which no real date packs to, since its month field would be 15.
TEST(DosDateParse, Dates) {
  setClock(1995, 6, 15);
  struct {
    const char *text;
    DosDate expected;
  } cases[] = {
      {"12/25/95", date(1995, 12, 25)},
      {"12/25", date(1995, 12, 25)},
      {"1/2/03", date(2003, 1, 2)},
      {" 1/ 2/79", date(2079, 1, 2)},
      {"1/2/80", date(1980, 1, 2)},
      {"7/4/76 and more", date(2076, 7, 4)},
      {"12", 0xFFFF},
      {"", 0xFFFF},
      {"x/1/2", 0xFFFF},
      // No range checks: day 32 carries into the month, month 16 into the year.
      {"1/32/95", date(1995, 2, 0)},
      {"16/1/95", date(1996, 0, 1)},
  };
  for (const auto &c : cases) EXPECT_EQ(parseDate(c.text), c.expected) << c.text;
}

// A date without a year takes the same two-digit path, so from 2080 on it lands a century early.
TEST(DosDateParse, CurrentYearWrapsToTwoDigits) {
  setClock(2003, 1, 1);
  EXPECT_EQ(parseDate("2/3"), date(2003, 2, 3));
  setClock(2080, 1, 1);  // 80 as two digits is 1980 again
  EXPECT_EQ(parseDate("2/3"), date(1980, 2, 3));
}

// Minutes are required, seconds optional. For 1:64 the sum is 2048 + 64 * 32 = 4096, which reads
// as 02:00.
TEST(DosDateParse, Times) {
  struct {
    const char *text;
    DosTime expected;
  } cases[] = {
      {"14:05", timeOf(14, 5, 0)},    {"14:05:07", timeOf(14, 5, 6)}, {"0:0:0", 0},
      {"23:59:59", timeOf(23, 59, 58)}, {"14", 0xFFFF},               {"", 0xFFFF},
      {"1:64", timeOf(2, 0, 0)},       // minute 64 carries into the hour
      {"32:0", 0},                     // hour 32 falls off bit 15
  };
  for (const auto &c : cases) EXPECT_EQ(parseTime(c.text), c.expected) << c.text;
}

// Day 0 is 1 January 1980, and each pair is checked in both directions. For 1 March 2000: 20 * 365
// + 5 leap days + 60 = 7365.
TEST(DosDayNumber, KnownDays) {
  struct {
    DosDate date;
    std::uint16_t day;
  } cases[] = {
      {0x0021, 0},
      {date(1980, 2, 29), 59},
      {date(1980, 3, 1), 60},
      {date(1980, 12, 31), 365},
      {date(1981, 1, 1), 366},
      {date(1981, 3, 1), 425},
      {date(2000, 3, 1), 7365},
      {date(2068, 12, 31), 32507},
      {date(2100, 2, 29), 43889},  // 2100 counts as a leap year
      {date(2107, 12, 31), 46751},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dateToDayNumber(c.date), c.day) << std::hex << c.date;
    EXPECT_EQ(dayNumberToDate(c.day), c.date) << c.day;
  }
}

TEST(DosDayNumber, RoundTripOverEveryDayOfTheDomain) {
  DosDate previous = 0;
  // ASSERT stops at the first bad day instead of reporting thousands. Starting previous at 0 works
  // because day 0 already packs to 0x0021.
  for (std::uint32_t n = 0; n <= 32507; ++n) {
    DosDate d = dayNumberToDate(static_cast<std::uint16_t>(n));
    ASSERT_EQ(dateToDayNumber(d), n) << std::hex << d;
    ASSERT_GT(d, previous) << n;  // packed dates of later days compare greater
    int month = (d >> 5) & 0x0F, day = d & 0x1F;
    ASSERT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << n;
    previous = d;
  }
}

TEST(DosDayNumber, OutsideTheDomain) {
  // Beyond 2068 the same rule carries on to the last day a DosDate holds.
  for (std::uint32_t n = 32508; n <= 46751; ++n)
    ASSERT_EQ(dateToDayNumber(dayNumberToDate(static_cast<std::uint16_t>(n))), n) << n;
  // Day 46752 would be 1 January 2108, whose year offset 128 needs an eighth bit, so the answer is
  // 0. The other direction reports a bad month as 0xFFFF, which is above every valid day number.
  EXPECT_EQ(dayNumberToDate(46752), 0);
  EXPECT_EQ(dayNumberToDate(0xFFFF), 0);
  EXPECT_EQ(dateToDayNumber(date(1995, 0, 1)), 0xFFFF);
  EXPECT_EQ(dateToDayNumber(date(1995, 13, 1)), 0xFFFF);
  EXPECT_EQ(dateToDayNumber(date(1995, 15, 31)), 0xFFFF);
}

TEST(DosClockWait, WaitsAreCountedAndObserved) {
  // Static, so the lambda can update them without capturing anything.
  static std::uint32_t observed = 0;
  static std::uint32_t total = 0;
  clockSkipWaits(true);
  clockObserveWaits([](std::uint16_t ms) {
    ++observed;
    total += ms;
  });
  // The wait counter is compared with its earlier value, as it need not start at 0. A wait of 0 ms
  // still counts, and the total, 65545, would not fit in 16 bits.
  std::uint32_t before = clockWaitCount();
  waitMilliseconds(10);
  waitMilliseconds(0);
  waitMilliseconds(65535);  // skipped, so this test stays quick
  EXPECT_EQ(clockWaitCount() - before, 3u);
  EXPECT_EQ(observed, 3u);
  EXPECT_EQ(total, 65545u);
}

}  // namespace
