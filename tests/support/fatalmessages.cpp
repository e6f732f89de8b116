/*
 * Decides whether a text is one of the listed messages with its values filled in, and cuts such a
 * message out of captured error output. The comparison walks format and text together, trying
 * different lengths for a string value. fatalMessageOf gives an empty string when the output has
 * no complete record.
 */
#include "fatalmessages.h"

#include <cstring>

namespace {

const char *const fatalFormats[] = {
    "TFSCAN:  Path too long:\n\"%s\"",
    "TFSCAN: Cannot find \"%s\" file",
    "CANNOT FIND TELVANE.CFG",
    "TELVANE.CFG IS MISSING THE \"NLingo=\" LINE",
    "BAD \"NLingo=\" VALUE \"%s\" IN TELVANE.CFG",
    "MORE THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG",
    "LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG",
    "FIRST LNGXXX= OPTION IN TELVANE.CFG MUST BE LNG=",
    "MESSAGE FILE PATH TOO LONG:\n\"%s%s\"",
    "CANNOT FIND \"%s\"",
    "CANNOT READ \"%s\" VARIABLES",
    "BAD LANGUAGE COUNT (%d) IN \"%s\"",
    "BAD MESSAGE COUNT (%d) IN \"%s\"",
    "TOO MANY MESSAGES (%d) IN \"%s\"",
    "CANNOT READ \"%s\" POINTER ARRAY",
    "TOO MANY LANGUAGES (%d) & MESSAGES (%d) IN \"%s\"",
    "CANNOT READ \"%s\" LENGTH TABLE",
    "NO CURRENT MESSAGE FILE",
    "BAD LENGTH OF MESSAGE NUMBER %d (LANGUAGE %d) IN %s",
    "CURRENT LANGUAGE %d OUT OF RANGE IN %s",
    "INIMSG NOT CALLED",
    "MESSAGE NUMBER %d OUT OF RANGE IN %s",
    "CANNOT SEEK MESSAGE NUMBER %d (LANGUAGE %d) IN %s\nHANDLE=%d FLAGS=%04x ERRNO=%d",
    "CANNOT READ MESSAGE NUMBER %d (LANGUAGE %d) IN %s",
};

// The whole text has to match: a format that ends early fails unless the text ends there too.
bool matches(const char *format, const char *text) {
  if (*format == '\0') return *text == '\0';
  // A text of a value: the handler shows its control characters, so the
  // format's line breaks are the only ones a message holds.
  if (format[0] == '%' && format[1] == 's') {
    // Tries the empty value first, then one character more each time, so a value may itself hold
    // quotes or words of the format.
    for (const char *t = text;; ++t) {
      if (matches(format + 2, t)) return true;
      auto c = static_cast<unsigned char>(*t);
      if (c == '\0' || c < 0x20 || c == 0x7F) return false;
    }
  }
  if (format[0] == '%' && format[1] == 'd') {
    const char *t = text;
    if (*t == '-') ++t;
    // At least one digit is needed, after an optional minus sign.
    if (*t < '0' || *t > '9') return false;
    while (*t >= '0' && *t <= '9') ++t;
    return matches(format + 2, t);
  }
  if (std::strncmp(format, "%04x", 4) == 0) {
    const char *t = text;
    while ((*t >= '0' && *t <= '9') || (*t >= 'a' && *t <= 'f')) ++t;
    // The format pads to four digits but does not cut, so 0002 and 12345 both pass while 002
    // fails.
    return t - text >= 4 && matches(format + 4, t);
  }
  return *format == *text && matches(format + 1, text + 1);
}

}  // namespace

bool isLibraryFatalMessage(const std::string &message) {
  for (const char *format : fatalFormats)
    if (matches(format, message.c_str())) return true;
  return false;
}

// The record begins after the time "HH:MM:SS " of its first line.
std::string fatalMessageOf(const std::string &err) {
  std::size_t at = 0;
  for (; at + 9 <= err.size(); ++at) {
    const char *p = err.c_str() + at;
    // At least ten characters, the last a space, have to stand before the time.
    if (p[2] == ':' && p[5] == ':' && p[8] == ' ' && std::strchr("0123456789", p[0]) != nullptr &&
        at >= 10 && err[at - 1] == ' ')
      break;
  }
  if (at + 9 > err.size()) return "";
  std::string rest = err.substr(at + 9);
  std::size_t end = rest.find("\nUnexpected exit, no recovery method supplied...");
  if (end == std::string::npos) return "";
  rest.erase(end);
  // Only the last line break followed by a comma starts the part dropped, so a message's own line
  // breaks stay.
  std::size_t context = rest.rfind("\n,");
  if (context != std::string::npos) rest.erase(context);
  return rest;
}
