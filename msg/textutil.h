// String helpers on NUL-terminated 8-bit texts, shared by the tool, the
// text-file scanner, the language configuration and the message files.
// Character classes are fixed (no locale): white space is 0x09-0x0D and
// space; letters and digits are ASCII; 0x80-0xFF belong to no class.  Case
// folding maps 'A'-'Z' to 'a'-'z' only.  Nothing here allocates or keeps
// state.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zunpak {

// 1 when a and b are equal ignoring case, else 0.
int sameText(const char *a, const char *b);

// 1 when `text` begins with `prefix`, ignoring case (prefix first!).
int textStartsWith(const char *prefix, const char *text);

// The first character of `text` that is not a space (tabs are not skipped).
const char *firstNonSpace(const char *text);
char *firstNonSpace(char *text);

// Length of `text` without its trailing run of white space and Ctrl-Z.
std::uint16_t trimmedLength(const char *text);

// Cuts `text` at trimmedLength; returns how many characters went.
std::uint16_t trimTrailing(char *text);

// Copies at most size - 1 characters of `source`, then NULs up to `size`
// bytes in all.  Returns `destination`.
char *copyText(char *destination, const char *source, std::uint16_t size);

// Appends `source` so that the whole stays within `size` bytes.
char *appendText(char *destination, const char *source, std::uint16_t size);

// Reads one NUL-terminated string of at most count - 1 characters from
// `stream`; 1 when it was read whole, else 0.
int readStoredString(char *buffer, std::uint16_t count, std::FILE *stream);

// Case-insensitive search of `key` in `text`, each '-' of the key standing
// for a run of non-alphanumeric characters; the index just past the first
// match, or 0 when there is none.
std::uint16_t findPattern(const char *key, const char *text);

// Where the file-name part of a DOS path begins.
const char *fileNamePart(const char *path);
char *fileNamePart(char *path);

}  // namespace zunpak
