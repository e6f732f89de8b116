/*
 * Compares, trims, copies, reads and searches NUL-terminated text, and finds the name part of
 * paths. Case and character classes are spelled out for ASCII, so the locale has no effect and
 * bytes above 0x7F are compared as they are. Buffer sizes are 16 bits wide and include the NUL.
 * Nothing is remembered between calls.
 */
#include "msg/textutil.h"

#include <cstring>

namespace zunpak {

namespace {

const char kCtrlZ = 0x1A;

bool isWhite(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool isLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Walks `a`; 1 at its end when `b` may go on (prefix) or must end too.
int compareFolded(const char *a, const char *b, bool prefixOnly) {
  for (; *a != '\0'; ++a, ++b) {
    // When b ends first, its NUL differs from the character of a, so the walk does not run past b.
    // An empty a is a prefix of every text.
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return 0;
  }
  return (prefixOnly || *b == '\0') ? 1 : 0;
}

// One attempt of findPattern at a start position: the index past the match,
// or -1 when the key does not match there.
std::int32_t matchAt(const char *key, const char *text, const char *start) {
  const char *k = key;
  const char *t = start;
  for (;;) {
    // A '-' stands for one or more characters that are neither letters nor digits: "a-b" matches
    // in "xa, b" from index 1 and gives 5.
    if (*k == '-') {
      while (*t != '\0' && !isLetterOrDigit(static_cast<unsigned char>(*t))) {
        ++t;
        // One dash is used up for each character skipped, so "--" asks for at least two. A dash
        // left over fails in the comparison below.
        if (*k == '-') ++k;
      }
    }
    if (*k == '\0') return static_cast<std::int32_t>(t - text);
    if (fold(static_cast<unsigned char>(*k)) != fold(static_cast<unsigned char>(*t))) return -1;
    ++k;
    ++t;
  }
}

}  // namespace

int sameText(const char *a, const char *b) { return compareFolded(a, b, false); }

int textStartsWith(const char *prefix, const char *text) { return compareFolded(prefix, text, true); }

// Skips blanks only; a tab counts as text here, unlike in trimmedLength.
const char *firstNonSpace(const char *text) {
  while (*text == ' ') ++text;
  return text;
}

char *firstNonSpace(char *text) {
  // The cast to const selects the other overload; without it this function would call itself.
  return const_cast<char *>(firstNonSpace(static_cast<const char *>(text)));
}

std::uint16_t trimmedLength(const char *text) {
  auto n = static_cast<std::uint16_t>(std::strlen(text));
  while (n > 0) {
    auto c = static_cast<unsigned char>(text[n - 1]);
    // "abc", a blank, CR, LF and Ctrl-Z make 7 characters, of which 3 are kept.
    if (!isWhite(c) && c != kCtrlZ) break;
    --n;
  }
  return n;
}

std::uint16_t trimTrailing(char *text) {
  auto length = static_cast<std::uint16_t>(std::strlen(text));
  std::uint16_t kept = trimmedLength(text);
  text[kept] = '\0';
  return static_cast<std::uint16_t>(length - kept);
}

// A size of 0 leaves no room even for the NUL: nothing is written.
char *copyText(char *destination, const char *source, std::uint16_t size) {
  if (size == 0) return destination;
  std::uint16_t i = 0;
  for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
  // Fills the rest with NULs, so all `size` bytes are written and must belong to the destination.
  std::memset(destination + i, 0, size - i);
  return destination;
}

// A destination that already fills `size` bytes (or more) is left as it is.
char *appendText(char *destination, const char *source, std::uint16_t size) {
  std::size_t length = std::strlen(destination);
  if (length >= size) return destination;
  // With size 8 and "abc" in place, 5 bytes are left: 4 more characters and the NUL.
  copyText(destination + length, source, static_cast<std::uint16_t>(size - length));
  return destination;
}

int readStoredString(char *buffer, std::uint16_t count, std::FILE *stream) {
  if (count == 0) return 0;
  for (std::uint16_t taken = 0;;) {
    int c = std::fgetc(stream);
    if (c == EOF) {
      buffer[taken] = '\0';
      return 0;
    }
    buffer[taken] = static_cast<char>(c);
    if (c == '\0') return 1;
    if (++taken == count) {
      // With count 4, "abc" fits whole, while "abcdef" is cut to "abc" after its fourth character
      // has been read.
      buffer[taken - 1] = '\0';
      return 0;
    }
  }
}

std::uint16_t findPattern(const char *key, const char *text) {
  for (const char *s = text; *s != '\0'; ++s) {
    std::int32_t end = matchAt(key, text, s);
    // A match of a key that is not empty ends at 1 or later, which leaves 0 free to mean none; an
    // empty key gives 0 too.
    if (end >= 0) return static_cast<std::uint16_t>(end);
  }
  return 0;
}

const char *fileNamePart(const char *path) {
  const char *backslash = std::strrchr(path, '\\');
  const char *slash = std::strrchr(path, '/');
  const char *later = backslash;
  // Both separators may be mixed: "C:\DIR/FILE" is split at the slash. The colon counts only when
  // there is neither, as in "C:FILE".
  if (slash != nullptr && (later == nullptr || slash > later)) later = slash;
  if (later != nullptr) return later + 1;
  const char *colon = std::strrchr(path, ':');
  return colon != nullptr ? colon + 1 : path;
}

char *fileNamePart(char *path) {
  return const_cast<char *>(fileNamePart(static_cast<const char *>(path)));
}

}  // namespace zunpak
