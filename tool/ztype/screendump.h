// The final screen of ztype written out: its 80 x 25 cells as a
// self-contained HTML page (glyphs, the PC's colours or, in video mode 7,
// the monochrome adapter's looks, blinking text), or its text rows as
// plain UTF-8 lines (blanks for cells that show nothing).
#pragma once
#include <cstdio>

// Writes the page to `out`; `title` names it.  Returns 0, or -1 when the
// stream reports a failure.
int writeScreenHtml(std::FILE *out, const char *title);

// Writes the rows of the screen up to the last one that is not blank, each
// without its trailing blanks.  Returns 0 or -1 like writeScreenHtml.
int writeScreenText(std::FILE *out);
