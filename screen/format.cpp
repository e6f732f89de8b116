/*
 * Walks a format string and sends its text and converted values to the console between one
 * beginOutput and one endOutput. Each '%' goes to conversion, which gathers flags and numbers, has
 * convert take a value from the ValueList, and passes the text to writeField for cutting and
 * padding. Number texts are built in consoleState.numberText, which the next conversion
 * overwrites. The plain, shown and positioned entry points share this walk and differ in their
 * word limit, caret display and starting cursor.
 */
#include "screen/format.h"

#include <cstring>

#include "screen/console.h"
#include "screen/output.h"

namespace zunpak {

namespace {

struct PrintOrigin {
  std::uint16_t column;
  std::uint16_t row;
};

PrintOrigin printOrigin = {0, 0};

// Set for the length of a screenPrintfShown call.
bool showingControls = false;

// Values of one screenPrintf call, taken in order.  `words` is the number of
// 16-bit words still passed on (-1: no limit); conversions past them get 0
// or an empty text.
struct ValueList {
  std::va_list *list;
  int words;
};

constexpr int PrintAtWords = 6;

std::uint16_t takeWord(ValueList &values) {
  // At the limit the argument list is left untouched, since reading past the passed values is
  // undefined. The -1 of an unlimited list never counts down.
  if (values.words == 0) return 0;
  if (values.words > 0) --values.words;
  return static_cast<std::uint16_t>(va_arg(*values.list, int));
}

const char *takeText(ValueList &values) {
  // A text needs two words. With one left it is used up too, so after five %d a %s is empty and a
  // following %d gives 0.
  if (values.words >= 0 && values.words < 2) {
    values.words = 0;
    return nullptr;
  }
  if (values.words > 0) values.words -= 2;
  return va_arg(*values.list, const char *);
}

// Decimal digits of `value` into `text`, leading zeros dropped.
void decimalText(char *text, std::uint16_t value) {
  // 305 skips the divisors 10000 and 1000, then gives 3 and 0, and the remainder 5 is written
  // after the loop; thus 0 still prints one digit.
  bool started = false;
  for (std::uint16_t divisor : consoleState.decimalDivisors) {
    int digit = value / divisor;
    value = static_cast<std::uint16_t>(value % divisor);
    if (digit == 0 && !started) continue;
    started = true;
    *text++ = static_cast<char>('0' + digit);
  }
  *text++ = static_cast<char>('0' + value);
  *text = '\0';
}

void hexText(char *text, std::uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  bool started = false;
  // The lowest digit is left to the end so that 0 prints as "0"; 0x0A0F gives "A0F".
  for (int shift = 12; shift > 0; shift -= 4) {
    int digit = (value >> shift) & 0x0F;
    if (digit == 0 && !started) continue;
    started = true;
    *text++ = digits[digit];
  }
  *text++ = digits[value & 0x0F];
  *text = '\0';
}

// The text of conversion `kind` for the next value.
const char *convert(char kind, ValueList &values) {
  char *text = consoleState.numberText;
  switch (kind) {
    case 'd': {
      std::int16_t value = static_cast<std::int16_t>(takeWord(values));
      if (value < 0) *text++ = '-';
      // Negation is done in int, so -32768 becomes 32768 without overflow. With sign and
      // terminator the text needs 7 of the 8 bytes in numberText.
      decimalText(text, value < 0 ? static_cast<std::uint16_t>(-value)
                                  : static_cast<std::uint16_t>(value));
      break;
    }
    case 'u': decimalText(text, takeWord(values)); break;
    case 'x':
    case 'X': hexText(text, takeWord(values)); break;
    case 'c':
      text[0] = static_cast<char>(takeWord(values) & 0xFF);
      text[1] = '\0';
      break;
    default: {
      const char *given = takeText(values);
      return given != nullptr ? given : "";
    }
  }
  return consoleState.numberText;
}

bool isConversion(char c) {
  // strchr also finds the terminating NUL, so callers must rule out '\0' first, as conversion
  // does.
  return std::strchr("dscuxX", c) != nullptr;
}

void writeShown(std::uint8_t c) {
  if (c >= 0x20 && c != 0x7F) {
    writeChar(c);
    return;
  }
  writeChar('^');
  // Carriage return, 0x0D, becomes 0x4D, 'M', after the caret. Bytes from 0x80 up took the branch
  // above unchanged.
  writeChar(c == 0x7F ? '?' : static_cast<std::uint8_t>(c + 0x40));
}

void writeRun(const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    if (showingControls) writeShown(c);
    else writeChar(c);
  }
}

void writeFill(char fill, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) writeChar(static_cast<std::uint8_t>(fill));
}

// One conversion, starting just after its '%'; returns where the walk goes on.
const char *conversion(const char *start, ValueList &values) {
  std::uint8_t flags = 0;
  std::uint8_t number = 0;
  for (const char *p = start;; ++p) {
    char c = *p;
    // A format ending inside a conversion, or a '-' after another flag or digit, shows the '%' and
    // resumes right after it: "%5-d" prints literally and takes no value.
    if (c == '\0' || (c == '-' && flags != 0)) {
      writeChar('%');
      return start;
    }
    if (isConversion(c)) {
      writeField(convert(c, values), flags, number);
      return p + 1;
    }
    if (c >= '0' && c <= '9') {
      // The number is kept in 8 bits: a width of 300 wraps to 44. A 0 sets zero fill only while
      // the number is still 0, so the 0 in "%10d" does not.
      number = static_cast<std::uint8_t>(number * 10 + (c - '0'));
      flags |= number == 0 ? FieldZeroFill : FieldDigit;
    } else if (c == '-') {
      flags |= FieldLeft;
    } else if (c == '.') {
      flags |= FieldPrecision;
      // The number so far becomes the width, and counting restarts for the precision.
      consoleState.widthAtDot = number;
      number = 0;
    } else {
      // Flags and numbers gathered so far are dropped and no value is taken: "%5q" shows "q", and
      // "%ld" shows "l" followed by an ordinary "d".
      writeCellRaw(static_cast<std::uint8_t>(c));
      return p + 1;
    }
  }
}

int printFormatted(const char *format, ValueList &values) {
  // Reads the cursor, so a caller that positions the output must move it first.
  beginOutput();
  const char *p = format;
  while (*p != '\0') {
    char c = *p++;
    if (c == '%') {
      p = conversion(p, values);
    } else {
      writeChar(static_cast<std::uint8_t>(c));
    }
  }
  endOutput();
  return 1;
}

}  // namespace

int screenPrintf(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  screenPrintfV(format, args);
  va_end(args);
  return 1;
}

int screenPrintfV(const char *format, std::va_list args) {
  std::va_list copy;
  // A va_list parameter may have decayed to a pointer, so its address need not be a va_list
  // pointer; a local copy has the right type.
  va_copy(copy, args);
  ValueList values = {&copy, -1};
  printFormatted(format, values);
  va_end(copy);
  return 1;
}

int screenPrintfShown(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  screenPrintfShownV(format, args);
  va_end(args);
  return 1;
}

int screenPrintfShownV(const char *format, std::va_list args) {
  // Affects writeRun alone, so format characters and padding still go straight to writeChar.
  showingControls = true;
  screenPrintfV(format, args);
  showingControls = false;
  return 1;
}

// The length is counted in full, so that a width or precision also works
// on texts of 256 characters and more.
void writeField(const char *text, std::uint8_t flags, std::uint8_t number) {
  std::size_t length = std::strlen(text);
  // No number, or a precision of 0, writes the whole text unpadded, even if a width stood before
  // the '.'.
  if (number == 0) {
    writeRun(text, length);
    return;
  }
  std::size_t width = number;
  if ((flags & FieldPrecision) != 0) {
    // For "%8.3s" and "abcdef", width is 8 and length is cut to 3, giving five spaces and "abc".
    width = consoleState.widthAtDot;
    if (length > number) length = number;
  }
  if (width <= length) {
    writeRun(text, length);
  } else if ((flags & FieldLeft) != 0) {
    writeRun(text, length);
    writeFill(' ', width - length);
  } else {
    // Fill goes before the whole text, sign included: "%05d" with -42 gives "00-42". A '-' flag
    // took the branch above and pads with spaces.
    writeFill((flags & FieldZeroFill) != 0 ? '0' : ' ', width - length);
    writeRun(text, length);
  }
}

void setPrintOrigin(std::uint16_t column, std::uint16_t row) {
  printOrigin = {column, row};
}

int printAt(std::uint16_t column, std::uint16_t row, const char *format, ...) {
  // The sums wrap at 16 bits, so an origin of -2, held as 65534, plus column 3 gives column 1.
  // setCursor also replaces savedCursor, so restoreCursor returns to the position before this
  // call.
  setCursor(static_cast<std::uint16_t>(column + printOrigin.column),
            static_cast<std::uint16_t>(row + printOrigin.row));
  std::va_list args;
  va_start(args, format);
  ValueList values = {&args, PrintAtWords};
  int result = printFormatted(format, values);
  va_end(args);
  return result;
}

}  // namespace zunpak
