// DOS dates and times in their packed 16-bit forms: the current date and
// time from the clock, short texts for screens and logs, parsing of typed
// texts, and day numbers counted from 1 January 1980.
//
// DosDate: bits 15-9 year - 1980, bits 8-5 month, bits 4-0 day; 0 is no
// date.  DosTime: bits 15-11 hour, bits 10-5 minute, bits 4-0 seconds / 2.
// Every year divisible by 4 is a leap year (2100 included).  Each
// formatter returns its own static buffer, which its next call overwrites.
#pragma once
#include <cstdint>

namespace zunpak {

using DosDate = std::uint16_t;
using DosTime = std::uint16_t;

// "000", "JAN" ... "DEC", then "XXX" for the month fields 13-15.
extern const char monthNames[16][4];

// Days of a common year before the first of each month.
extern const std::uint16_t daysBeforeMonth[12];

DosDate todayDate();
std::uint16_t weekday();  // 0 Sunday to 6 Saturday
DosTime nowTime();        // hundredths dropped, seconds halved

const char *formatDate(DosDate date);           // MM/DD/YY, "" for 0
const char *formatTime(DosTime time);           // HH:MM:SS
const char *formatDateMonthName(DosDate date);  // DD-MON-YY
// "Mar  1 14:05" for a date of the current year, "Mar  1  1995" otherwise.
// Uses (and so overwrites) formatTime's buffer.
const char *formatStamp(DosDate date, DosTime time);

// "M/D/Y" or "M/D" (current year); two-digit years 0-79 are 2000-2079.
// Fields are not range-checked: they carry into their neighbours.
// 0xFFFF when fewer than two numbers are found.
DosDate parseDate(const char *text);
// "H:M:S" or "H:M"; 0xFFFF when fewer than two numbers are found.
DosTime parseTime(const char *text);

// Day 0 is 1 January 1980.  A month field of 0 or 13-15 has no day
// number: the result is then 0xFFFF.
std::uint16_t dateToDayNumber(DosDate date);
// The inverse over every day a DosDate can hold, 0 (1 January 1980)
// through 46751 (31 December 2107); a larger number gives 0, no date.
DosDate dayNumberToDate(std::uint16_t dayNumber);

}  // namespace zunpak
