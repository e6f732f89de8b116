// Formatted printing on the console.  screenPrintf prints a format with
// values at the cursor, in the current window and attribute, through the
// character path (control characters and, when on, ANSI sequences act).
// Its format language is its own: %d %u %c %x %X %s with an optional '-'
// (only first), width, and '.' precision; the precision cuts numbers too,
// zero fill goes in front of the sign, hexadecimal is upper case, and any
// other conversion character is shown as it is (%% %q %ld).  %d, %u, %c,
// %x and %X take an int and use its low 16 bits; %s takes a pointer to a
// NUL-terminated text (null prints nothing).
#pragma once
#include <cstdarg>
#include <cstdint>

namespace zunpak {

// Flags of one conversion, as writeField takes them.
constexpr std::uint8_t FieldDigit = 0x01;    // a digit left the number nonzero
constexpr std::uint8_t FieldZeroFill = 0x02; // a digit left the number at 0
constexpr std::uint8_t FieldLeft = 0x04;     // '-'
constexpr std::uint8_t FieldPrecision = 0x08;// '.'

// Always 1.
int screenPrintf(const char *format, ...);
int screenPrintfV(const char *format, std::va_list values);

// The same, but a control character (below 0x20, or 0x7F) in the text of
// a conversion is shown in caret form instead of acting: '^' and the
// character 0x40 above it (^M, ^J, ^I, ^[), "^?" for 0x7F.  The format's
// own control characters act as ever; a field is padded for the value's
// own length.  The fatal-error handler shows its values so.
int screenPrintfShown(const char *format, ...);
int screenPrintfShownV(const char *format, std::va_list values);

// Writes a converted text as a field of the conversion's flags and number
// (widthAtDot of the console holds the number before the '.').
void writeField(const char *text, std::uint8_t flags, std::uint8_t number);

// printAt adds this origin to its coordinates.
void setPrintOrigin(std::uint16_t column, std::uint16_t row);

// setCursor to (column + origin column, row + origin row), then
// screenPrintf with at most six 16-bit words of values (a %s counts two);
// conversions past them get 0 or an empty text.  Returns 1.
int printAt(std::uint16_t column, std::uint16_t row, const char *format, ...);

}  // namespace zunpak
