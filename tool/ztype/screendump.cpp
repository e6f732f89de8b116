/*
 * Reads the emulated text screen cell by cell and writes it to a stream the caller owns, as HTML
 * or as plain text. Both writers go through screenCell, which looks at the active video segment on
 * each call, so the video mode must still be the one the text was typed in. A cell holds its
 * character code in the low byte and its attribute in the high byte. The HTML path groups cells
 * into styled spans; the text path drops the attributes, except where they hide the glyph.
 */
#include "tool/ztype/screendump.h"

#include <cstdint>
#include <string>

#include "platform/terminal.h"
#include "platform/video.h"
#include "platform/videomemory.h"

using namespace zunpak;

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;

// The colours of the PC's text display, by colour number with intensity.
const char *const pcColours[16] = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// Leaves the title element open: the escaped title must follow, then pageStyle, which closes it.
const char pageHead[] =
    "<!DOCTYPE html>\n"
    "<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";

const char pageStyle[] =
    "</title>\n<style>\n"
    "body { background: #202020; margin: 2em; }\n"
    "pre.screen { display: inline-block; margin: 0; padding: 0; background: #000000;\n"
    "  font-family: \"Perfect DOS VGA 437\", \"Px437 IBM VGA8\", \"DejaVu Sans Mono\",\n"
    "  \"Consolas\", monospace; font-size: 16px; line-height: 1.0; }\n"
    ".blink { animation: blink 1.07s step-end infinite; }\n"
    "@keyframes blink { 50% { color: transparent; } }\n"
    "</style>\n</head>\n<body>\n<pre class=\"screen\">";

const char pageTail[] = "</pre>\n</body>\n</html>\n";

constexpr std::uint16_t MonoSegment = 0xB000;

bool monochrome() { return activeVideoSegment() == MonoSegment; }

std::uint16_t screenCell(int column, int row) {
  return videoCell(activeVideoSegment(), column, row);
}

// A cell that shows no glyph (invisible text of the monochrome adapter
// included).
bool isBlank(std::uint16_t cell) {
  // The background is not looked at, so a bar of coloured spaces counts as blank.
  std::uint8_t c = static_cast<std::uint8_t>(cell & 0xFF);
  if (monochrome() && monoLook(static_cast<std::uint8_t>(cell >> 8)) == MonoInvisible) return true;
  return c == 0x00 || c == 0x20 || c == 0xFF;
}

void appendEscaped(std::string &out, std::uint8_t code) {
  switch (code) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += cp437Glyph(code); break;
  }
}

// The style's closing quote is left to openSpan, so that appendMonoStyle can still add the
// underline.
void appendStyle(std::string &out, const char *colour, const char *background) {
  out += "style=\"color:";
  out += colour;
  out += ";background:";
  out += background;
}

// The monochrome adapter's looks: light grey (white when bright) on black,
// underlined, reversed, or nothing at all.
void appendMonoStyle(std::string &out, int attribute) {
  bool bright = (attribute & 0x08) != 0;
  MonoLook look = monoLook(static_cast<std::uint8_t>(attribute));
  if (look == MonoInvisible) appendStyle(out, pcColours[0], pcColours[0]);
  else if (look == MonoReverse) appendStyle(out, pcColours[bright ? 8 : 0], pcColours[7]);
  else appendStyle(out, pcColours[bright ? 15 : 7], pcColours[0]);
  if (look == MonoUnderline) out += ";text-decoration:underline";
}

void openSpan(std::string &out, int attribute) {
  bool mono = monochrome();
  // Bit 7 means blink, which leaves three bits for the background: 0x9E is blinking colour 14 on
  // colour 1, not on colour 9.
  bool blink = (attribute & 0x80) != 0 &&
               !(mono && monoLook(static_cast<std::uint8_t>(attribute)) == MonoInvisible);
  out += "<span ";
  if (blink) out += "class=\"blink\" ";
  if (mono) appendMonoStyle(out, attribute);
  else appendStyle(out, pcColours[attribute & 0x0F], pcColours[(attribute >> 4) & 0x07]);
  out += "\">";
}

// One row as runs of cells of the same attribute.
void appendRow(std::string &out, int row) {
  // No attribute equals -1, so the first cell opens a span and the closing tag after the loop has
  // its match.
  int open = -1;
  for (int column = 0; column < Columns; ++column) {
    std::uint16_t cell = screenCell(column, row);
    int attribute = cell >> 8;
    if (attribute != open) {
      if (open >= 0) out += "</span>";
      openSpan(out, attribute);
      open = attribute;
    }
    appendEscaped(out, static_cast<std::uint8_t>(cell & 0xFF));
  }
  out += "</span>\n";
}

}  // namespace

int writeScreenHtml(std::FILE *out, const char *title) {
  std::string text;
  for (const char *p = title; *p != '\0'; ++p) appendEscaped(text, static_cast<std::uint8_t>(*p));
  std::fputs(pageHead, out);
  std::fputs(text.c_str(), out);
  std::fputs(pageStyle, out);
  std::string page;
  for (int row = 0; row < Rows; ++row) appendRow(page, row);
  std::fputs(page.c_str(), out);
  std::fputs(pageTail, out);
  // The stream's error flag stays set once raised, so one check covers the writes above; bytes
  // still buffered can fail later, when the caller closes the stream.
  return std::ferror(out) ? -1 : 0;
}

int writeScreenText(std::FILE *out) {
  // Stays -1 on a blank screen, and then nothing is written. Blank rows above the last used one
  // come out as empty lines.
  int lastRow = -1;
  for (int row = 0; row < Rows; ++row) {
    for (int column = 0; column < Columns; ++column) {
      if (!isBlank(screenCell(column, row))) lastRow = row;
    }
  }
  for (int row = 0; row <= lastRow; ++row) {
    int end = Columns;
    while (end > 0 && isBlank(screenCell(end - 1, row))) --end;
    std::string line;
    for (int column = 0; column < end; ++column) {
      std::uint16_t cell = screenCell(column, row);
      line += isBlank(cell) ? " " : cp437Glyph(static_cast<std::uint8_t>(cell & 0xFF));
    }
    line += '\n';
    std::fputs(line.c_str(), out);
  }
  // Pushes buffered bytes out first, so that a failure to write them shows in the check below.
  std::fflush(out);
  return std::ferror(out) ? -1 : 0;
}
