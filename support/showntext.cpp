#include "support/showntext.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace zunpak {

namespace {

// One conversion as the standard library is to format it: its flags,
// width and precision (a '*' replaced by the value it takes), its length
// modifier and its conversion character.
struct Conversion {
  char spec[48];
  std::size_t specLength;
  char length[3];  // "", "h", "hh", "l", "ll", "j", "z", "t", "L"
  char kind;
};

// The text of one conversion before it is shown; a value longer than this
// is cut, as the whole line would be.
char pieceText[2048];

// The length modifier and the conversion character always find room:
// flags, width and precision stop short of the last kTailRoom bytes.
const std::size_t kTailRoom = 4;

void addToSpec(Conversion &c, const char *text, std::size_t room) {
  std::size_t n = std::strlen(text);
  if (c.specLength + n >= room) return;
  std::memcpy(c.spec + c.specLength, text, n + 1);
  c.specLength += n;
}

void addFieldPart(Conversion &c, const char *text) {
  addToSpec(c, text, sizeof c.spec - kTailRoom);
}

void addFieldChar(Conversion &c, char ch) {
  char text[2] = {ch, '\0'};
  addFieldPart(c, text);
}

void addFieldNumber(Conversion &c, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  addFieldPart(c, text);
}

// Flags, width and precision after the '%'; returns where they end.
const char *readFieldParts(const char *p, Conversion &c, std::va_list *values) {
  for (; *p != '\0' && std::strchr("-+ #0", *p) != nullptr; ++p) addFieldChar(c, *p);
  if (*p == '*') {
    addFieldNumber(c, va_arg(*values, int));  // a negative width reads as '-' and the width
    ++p;
  }
  for (; *p >= '0' && *p <= '9'; ++p) addFieldChar(c, *p);
  if (*p != '.') return p;
  ++p;
  if (*p == '*') {
    int precision = va_arg(*values, int);  // a negative one counts as none
    if (precision >= 0) {
      addFieldChar(c, '.');
      addFieldNumber(c, precision);
    }
    return p + 1;
  }
  addFieldChar(c, '.');
  for (; *p >= '0' && *p <= '9'; ++p) addFieldChar(c, *p);
  return p;
}

// The conversion just after a '%'; null when the format ends inside it.
const char *readConversion(const char *p, Conversion &c, std::va_list *values) {
  c.specLength = 0;
  c.spec[0] = '\0';
  addFieldChar(c, '%');
  p = readFieldParts(p, c, values);
  std::size_t n = 0;
  while (*p != '\0' && std::strchr("hljztL", *p) != nullptr) {
    if (n < 2) c.length[n++] = *p;
    ++p;
  }
  c.length[n] = '\0';
  if (*p == '\0') return nullptr;
  c.kind = *p;
  return p + 1;
}

template <typename Value>
void formatPiece(Conversion &c, Value value, bool withLength) {
  if (withLength) addToSpec(c, c.length, sizeof c.spec);
  char kind[2] = {c.kind, '\0'};
  addToSpec(c, kind, sizeof c.spec);
  std::snprintf(pieceText, sizeof pieceText, c.spec, value);
}

bool lengthIs(const Conversion &c, const char *length) { return std::strcmp(c.length, length) == 0; }

void formatSigned(Conversion &c, std::va_list *values) {
  if (lengthIs(c, "l")) return formatPiece(c, va_arg(*values, long), true);
  if (lengthIs(c, "ll")) return formatPiece(c, va_arg(*values, long long), true);
  if (lengthIs(c, "j")) return formatPiece(c, va_arg(*values, std::intmax_t), true);
  if (lengthIs(c, "z")) return formatPiece(c, va_arg(*values, std::make_signed_t<std::size_t>), true);
  if (lengthIs(c, "t")) return formatPiece(c, va_arg(*values, std::ptrdiff_t), true);
  formatPiece(c, va_arg(*values, int), true);
}

void formatUnsigned(Conversion &c, std::va_list *values) {
  if (lengthIs(c, "l")) return formatPiece(c, va_arg(*values, unsigned long), true);
  if (lengthIs(c, "ll")) return formatPiece(c, va_arg(*values, unsigned long long), true);
  if (lengthIs(c, "j")) return formatPiece(c, va_arg(*values, std::uintmax_t), true);
  if (lengthIs(c, "z")) return formatPiece(c, va_arg(*values, std::size_t), true);
  if (lengthIs(c, "t")) return formatPiece(c, va_arg(*values, std::ptrdiff_t), true);
  formatPiece(c, va_arg(*values, unsigned), true);
}

// The text of conversion `c` into pieceText, taking its value; false when
// `c` is no conversion (it is then copied as it stands).
bool formatConversion(Conversion &c, std::va_list *values) {
  pieceText[0] = '\0';
  switch (c.kind) {
    case 'd': case 'i': formatSigned(c, values); return true;
    case 'o': case 'u': case 'x': case 'X': formatUnsigned(c, values); return true;
    case 'c': formatPiece(c, va_arg(*values, int), false); return true;
    case 'p': formatPiece(c, va_arg(*values, void *), false); return true;
    case 's':
      if (lengthIs(c, "l")) {
        va_arg(*values, const wchar_t *);  // wide texts are not shown
        return true;
      }
      formatPiece(c, va_arg(*values, const char *), false);
      return true;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      if (lengthIs(c, "L")) formatPiece(c, va_arg(*values, long double), true);
      else formatPiece(c, va_arg(*values, double), false);
      return true;
    case 'n': va_arg(*values, void *); return true;
    default: return false;
  }
}

// Appends `count` characters of `text` as they are, as far as they fit;
// `cut` is set when not all of them did.
std::size_t appendPlain(char *out, std::size_t size, std::size_t used, const char *text,
                        std::size_t count, bool &cut) {
  std::size_t room = size - 1 - used;
  if (count > room) {
    count = room;
    cut = true;
  }
  std::memcpy(out + used, text, count);
  out[used + count] = '\0';
  return used + count;
}

std::size_t appendShownPart(char *out, std::size_t size, std::size_t used, const char *text,
                            bool &cut) {
  for (; *text != '\0'; ++text) {
    char letter = shownControlLetter(static_cast<unsigned char>(*text));
    if (used + (letter != 0 ? 2 : 1) >= size) {
      cut = true;
      break;
    }
    if (letter != 0) out[used++] = '^';
    out[used++] = letter != 0 ? letter : *text;
  }
  out[used] = '\0';
  return used;
}

}  // namespace

char shownControlLetter(unsigned char c) {
  if (c == 0x7F) return '?';
  if (c < 0x20) return static_cast<char>(c + 0x40);
  return 0;
}

std::size_t appendShown(char *out, std::size_t size, std::size_t used, const char *text) {
  if (used >= size) return used;
  bool cut = false;
  return appendShownPart(out, size, used, text, cut);
}

// Once a piece is cut, nothing behind it is written: the text ends where
// the room did.
std::size_t formatShownV(char *out, std::size_t size, const char *format, std::va_list values) {
  if (size == 0) return 0;
  out[0] = '\0';
  std::va_list copy;
  va_copy(copy, values);
  std::size_t used = 0;
  bool cut = false;
  Conversion c;
  for (const char *p = format; *p != '\0' && !cut;) {
    const char *mark = std::strchr(p, '%');
    std::size_t run = mark != nullptr ? static_cast<std::size_t>(mark - p) : std::strlen(p);
    used = appendPlain(out, size, used, p, run, cut);
    if (mark == nullptr || cut) break;
    const char *next = mark[1] == '%' ? mark + 2 : readConversion(mark + 1, c, &copy);
    if (next == nullptr) {
      used = appendPlain(out, size, used, mark, std::strlen(mark), cut);
    } else if (mark[1] == '%') {
      used = appendPlain(out, size, used, "%", 1, cut);
    } else if (formatConversion(c, &copy)) {
      used = appendShownPart(out, size, used, pieceText, cut);
    } else {
      used = appendPlain(out, size, used, mark, static_cast<std::size_t>(next - mark), cut);
    }
    if (next == nullptr) break;
    p = next;
  }
  va_end(copy);
  return used;
}

std::size_t formatShown(char *out, std::size_t size, const char *format, ...) {
  std::va_list values;
  va_start(values, format);
  std::size_t used = formatShownV(out, size, format, values);
  va_end(values);
  return used;
}

}  // namespace zunpak
