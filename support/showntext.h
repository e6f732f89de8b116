// Printf-style text in fixed storage with the control characters of its
// values shown, for the fatal-error handler's log and plain lines, where a
// value must never pass for a line of its own.  A control character (a byte
// below 0x20, or 0x7F) of a value is written in caret form: '^' and the
// character 0x40 above it (^M carriage return, ^J line feed, ^I tab, ^[
// escape), "^?" for 0x7F.  The format's own text (its "\n") stays as it is.
// Nothing here takes memory from the heap.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace zunpak {

// The caret letter of a control character, or 0 when `c` is none.
char shownControlLetter(unsigned char c);

// Appends `text` to `out`, which holds `used` characters and has room for
// `size` bytes, each control character in caret form.  It stops before a
// character (or caret pair) that would not fit whole with the NUL.
// Returns the new length.
std::size_t appendShown(char *out, std::size_t size, std::size_t used, const char *text);

// Formats `format` with the values into `out` (`size` bytes, always ended
// by a NUL, cut cleanly), in the standard library's format language: the
// text of every conversion goes through appendShown, the rest is copied.
// Returns the length.  %n stores nothing.
std::size_t formatShownV(char *out, std::size_t size, const char *format, std::va_list values);
std::size_t formatShown(char *out, std::size_t size, const char *format, ...);

}  // namespace zunpak
