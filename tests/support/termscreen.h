// A tiny terminal for the tests, and programs run on a pseudo-terminal.
//
// TermScreen takes the bytes that reach a terminal -- cursor positioning,
// erasing (the whole screen, or below the cursor), SGR attributes, cursor
// visibility, CR, LF, BEL and UTF-8 glyphs -- and keeps the cells, the
// cursor and the scrolled lines (with their text), so that a test checks where things stand
// rather than which bytes were sent.  Anything that a real terminal would
// have had to clamp or wrap (a move or a glyph beyond its edge) is counted
// in `outside`.  Two private sequences let the
// program under test mark moments in the stream: ESC ] mark BEL takes a
// snapshot, ESC ] size;C;R BEL resizes the terminal there.
#pragma once
#include <string>
#include <vector>

// The SGR state of a cell or of the pen.
struct TermLook {
  int foreground = 39;  // 30-37, 90-97, 39 the default
  int background = 49;  // 40-47, 100-107, 49 the default
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool bold = false;
  bool operator==(const TermLook &) const = default;
};

struct TermCell {
  std::string glyph = " ";
  TermLook look;
};

struct TermSnapshot {
  int cursorRow;
  int cursorColumn;
  bool cursorVisible;
  std::string glyphAtCursor;
  std::vector<std::string> rows;  // each row's text, trailing blanks removed
};

struct TermScreen {
  TermScreen(int columns, int rows);
  void feed(const std::string &bytes);
  void resize(int columns, int rows);  // keeps the cells that still fit
  std::string rowText(int row) const;  // glyphs, trailing blanks removed
  const TermCell &at(int column, int row) const;

  int columns;
  int rows;
  int cursorRow = 0;
  int cursorColumn = 0;
  bool cursorVisible = true;
  bool pendingWrap = false;  // a glyph stood in the last column
  TermLook pen;
  int scrolls = 0;  // lines that went off the top
  std::vector<std::string> scrollback;  // their text, trailing blanks removed
  int outside = 0;  // moves and glyphs beyond the terminal's edge
  int clears = 0;   // whole-screen erases
  std::vector<TermSnapshot> marks;
  std::vector<std::vector<TermCell>> cells;

 private:
  std::string pending;  // an escape sequence or UTF-8 glyph cut at the end of a feed
  void print(const std::string &glyph);
  void lineFeed();
  void control(const std::string &sequence);
  void privateSequence(const std::string &text);
  void applySgr(const std::vector<int> &params);
};

// A marker written through the program's own terminal descriptor.
std::string termMark();
std::string termSizeMark(int columns, int rows);

// A pseudo-terminal pair of the given size, in cooked mode (echo and line
// editing on, as a shell leaves it).
struct PtyPair {
  PtyPair(int columns, int rows);
  ~PtyPair();
  PtyPair(const PtyPair &) = delete;
  PtyPair &operator=(const PtyPair &) = delete;
  int master = -1;
  int slave = -1;
};

struct PtyRun {
  int status = -1;           // raw waitpid status
  std::string terminal;      // what reached the terminal
  std::string out;           // standard output, when it went to a pipe
};

// Runs `body` in a child process that draws on the pseudo-terminal's slave
// side and ends with std::exit(0) when body returns.  The parent closes its
// slave and reads the master until the child's side is gone, so every byte
// is read without waiting on the clock.
PtyRun runInChild(PtyPair &pty, void (*body)(int slave));

// Runs a command with standard error (and standard input) on the
// pseudo-terminal; standard output goes to a pipe when `outToPipe`, to the
// terminal otherwise.
PtyRun runOnPty(PtyPair &pty, const std::vector<std::string> &argv, bool outToPipe);
