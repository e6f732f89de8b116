/*
 * Models a terminal screen from the bytes written to it, and runs code or programs on a
 * pseudo-terminal to collect those bytes. feed splits the stream into glyphs, line controls and
 * escape sequences and passes them on to print, lineFeed, control and privateSequence, which
 * change the shared cells, cursor and pen. What the drawing code is not expected to send is
 * counted in outside instead of stopping the test. The run functions only gather output; feeding
 * it to a screen is a separate step.
 */
#include "support/termscreen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// --- The model ---------------------------------------------------------------

TermScreen::TermScreen(int c, int r) : columns(c), rows(r) {
  cells.assign(static_cast<std::size_t>(r), std::vector<TermCell>(static_cast<std::size_t>(c)));
}

// Keeps what fits from the top left corner; rows and columns cut off are lost, and a later
// enlargement does not bring them back.
void TermScreen::resize(int c, int r) {
  std::vector<std::vector<TermCell>> fresh(static_cast<std::size_t>(r),
                                           std::vector<TermCell>(static_cast<std::size_t>(c)));
  for (int row = 0; row < r && row < rows; ++row) {
    for (int column = 0; column < c && column < columns; ++column) fresh[row][column] = cells[row][column];
  }
  cells.swap(fresh);
  columns = c;
  rows = r;
  if (cursorRow >= rows) cursorRow = rows - 1;
  if (cursorColumn >= columns) cursorColumn = columns - 1;
  pendingWrap = false;
}

const TermCell &TermScreen::at(int column, int row) const { return cells.at(row).at(column); }

// Blanks at the end are dropped, so an empty row gives "". The result may have more bytes than the
// row has columns, as a glyph can take several.
std::string TermScreen::rowText(int row) const {
  int end = columns;
  while (end > 0 && cells[row][end - 1].glyph == " ") --end;
  std::string text;
  for (int column = 0; column < end; ++column) text += cells[row][column].glyph;
  return text;
}

// The column stays as it is; only a carriage return moves it to 0. On the bottom row the text of
// the top row goes to scrollback and the cursor stays on the bottom row.
void TermScreen::lineFeed() {
  pendingWrap = false;
  if (cursorRow < rows - 1) {
    ++cursorRow;
    return;
  }
  scrollback.push_back(rowText(0));
  cells.erase(cells.begin());
  cells.emplace_back(static_cast<std::size_t>(columns));
  ++scrolls;
}

void TermScreen::print(const std::string &glyph) {
  if (pendingWrap) {  // a real terminal would wrap here: our drawing never asks for that
    ++outside;
    cursorColumn = 0;
    lineFeed();
  }
  cells[cursorRow][cursorColumn] = TermCell{glyph, pen};
  // The cursor waits on the last column. On 80 columns the 80th glyph lands in column 79, and only
  // an 81st would wrap.
  if (cursorColumn == columns - 1) pendingWrap = true;
  else ++cursorColumn;
}

// Parameters apply from left to right: 0;1;31 resets the pen, then sets bold and foreground 31. No
// parameters at all mean a reset, and codes not listed change nothing.
void TermScreen::applySgr(const std::vector<int> &params) {
  if (params.empty()) pen = TermLook{};
  for (int p : params) {
    if (p == 0) pen = TermLook{};
    else if (p == 1) pen.bold = true;
    else if (p == 4) pen.underline = true;
    else if (p == 5) pen.blink = true;
    else if (p == 7) pen.reverse = true;
    else if ((p >= 30 && p <= 39) || (p >= 90 && p <= 97)) pen.foreground = p;
    else if ((p >= 40 && p <= 49) || (p >= 100 && p <= 107)) pen.background = p;
  }
}

// Sequences the tests put in the stream themselves: a mark records the screen as it stands at that
// point of the output, and a size changes the model in step with it.
void TermScreen::privateSequence(const std::string &text) {
  if (text == "mark") {
    TermSnapshot s{cursorRow, cursorColumn, cursorVisible, cells[cursorRow][cursorColumn].glyph, {}};
    for (int row = 0; row < rows; ++row) s.rows.push_back(rowText(row));
    marks.push_back(s);
  } else if (text.rfind("size;", 0) == 0) {
    int c = 0, r = 0;
    if (std::sscanf(text.c_str() + 5, "%d;%d", &c, &r) == 2) resize(c, r);
  }
}

// ESC [ ... final, without the ESC [.
void TermScreen::control(const std::string &sequence) {
  // feed includes the final byte, so the sequence is never empty here.
  char final = sequence.back();
  std::string body = sequence.substr(0, sequence.size() - 1);
  if (body == "?25") {
    if (final == 'h') cursorVisible = true;
    if (final == 'l') cursorVisible = false;
    return;
  }
  std::vector<int> params;
  if (!body.empty()) {
    std::size_t at = 0;
    for (;;) {
      std::size_t semi = body.find(';', at);
      // An empty parameter becomes 0. For the last one the length exceeds the text and substr
      // stops at its end.
      params.push_back(std::atoi(body.substr(at, semi - at).c_str()));
      if (semi == std::string::npos) break;
      at = semi + 1;
    }
  }
  if (final == 'H') {
    // Positions on the wire count from 1, and a missing or zero one means 1: "3;10H" goes to row
    // 2, column 9.
    int row = params.size() > 0 && params[0] > 0 ? params[0] - 1 : 0;
    int column = params.size() > 1 && params[1] > 0 ? params[1] - 1 : 0;
    if (row >= rows || column >= columns) ++outside;
    cursorRow = row < rows ? row : rows - 1;
    cursorColumn = column < columns ? column : columns - 1;
    pendingWrap = false;
  } else if (final == 'J' && params.size() == 1 && params[0] == 2) {
    // Unlike the partial erase below, this ignores the pen's background; the cursor does not move.
    for (auto &row : cells) row.assign(static_cast<std::size_t>(columns), TermCell{});
    ++clears;
  } else if (final == 'J' && (params.empty() || (params.size() == 1 && params[0] == 0))) {
    // From the cursor to the end of the screen, in the pen's background.
    TermCell blank;
    blank.look.background = pen.background;
    for (int row = cursorRow; row < rows; ++row) {
      for (int column = row == cursorRow ? cursorColumn : 0; column < columns; ++column)
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = blank;
    }
  } else if (final == 'm') {
    applySgr(params);
  } else {
    ++outside;  // nothing else is expected on the wire
  }
}

// An escape sequence or glyph cut by the end of the input is kept in pending and read again with
// the next bytes, so output can be fed in chunks of any size. After "ESC [ 3", the call that
// brings "1m" completes the sequence.
void TermScreen::feed(const std::string &bytes) {
  std::string text = pending + bytes;
  pending.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0x1B) {
      if (i + 1 >= text.size()) break;
      if (text[i + 1] == '[') {
        // Parameter bytes lie below 0x40; the first byte from 0x40 to 0x7E ends the sequence.
        std::size_t end = i + 2;
        while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
        if (end >= text.size()) break;
        control(text.substr(i + 2, end - i - 1));
        i = end + 1;
      } else if (text[i + 1] == ']') {
        std::size_t end = text.find('\a', i);
        if (end == std::string::npos) break;
        privateSequence(text.substr(i + 2, end - i - 2));
        i = end + 1;
      } else {
        ++outside;
        i += 2;
      }
    } else if (b == '\r') {
      cursorColumn = 0;
      pendingWrap = false;
      ++i;
    } else if (b == '\n') {
      lineFeed();
      ++i;
    } else if (b == '\a') {
      ++i;
    } else {
      // The first byte of a UTF-8 character tells its length: 0xE2 starts one of three bytes. Each
      // character fills one cell.
      std::size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (i + length > text.size()) break;
      print(text.substr(i, length));
      i += length;
    }
  }
  pending = text.substr(i);
}

std::string termMark() { return "\x1b]mark\a"; }

std::string termSizeMark(int columns, int rows) {
  return "\x1b]size;" + std::to_string(columns) + ";" + std::to_string(rows) + "\a";
}

// --- Pseudo-terminals --------------------------------------------------------

PtyPair::PtyPair(int columns, int rows) {
  // O_NOCTTY keeps the pair from becoming the controlling terminal of the test process.
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(slave, TIOCSWINSZ, &size);
  termios mode{};
  tcgetattr(slave, &mode);
  mode.c_lflag |= ICANON | ECHO | ISIG;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes reach the master as written
  tcsetattr(slave, TCSANOW, &mode);
}

PtyPair::~PtyPair() {
  // The run functions set slave to -1 once they close it, so it is not closed twice.
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

namespace {

// Reads the master (and `outFd` when not -1) until the slave side and the
// pipe are closed by everyone.
void drain(int master, int outFd, PtyRun &run) {
  bool masterOpen = true;
  bool outOpen = outFd >= 0;
  char chunk[4096];
  while (masterOpen || outOpen) {
    // poll skips negative descriptors, so a side that has ended no longer wakes the loop.
    pollfd p[2] = {{masterOpen ? master : -1, POLLIN, 0}, {outOpen ? outFd : -1, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A hang-up also sets revents, so the loop goes on reading what is left until read gives no
    // more. On Linux the master then reports an error rather than an end of file, and both close
    // that side.
    if (p[0].revents != 0) {
      ssize_t n = read(master, chunk, sizeof chunk);
      if (n > 0) run.terminal.append(chunk, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR)) masterOpen = false;
    }
    if (p[1].revents != 0) {
      ssize_t n = read(outFd, chunk, sizeof chunk);
      if (n > 0) run.out.append(chunk, static_cast<std::size_t>(n));
      else if (!(n < 0 && errno == EINTR)) outOpen = false;
    }
  }
}

}  // namespace

PtyRun runInChild(PtyPair &pty, void (*body)(int slave)) {
  PtyRun run;
  pid_t child = fork();
  if (child == 0) {
    close(pty.master);
    body(pty.slave);
    std::exit(0);
  }
  // The parent's own copy has to go, or the master would never report the end and drain would wait
  // for ever. A pair therefore serves one run.
  close(pty.slave);
  pty.slave = -1;
  // Draining comes before waitpid: a child with much output would block on a full terminal buffer
  // and never exit.
  drain(pty.master, -1, run);
  waitpid(child, &run.status, 0);
  return run;
}

PtyRun runOnPty(PtyPair &pty, const std::vector<std::string> &argv, bool outToPipe) {
  PtyRun run;
  int pipeEnds[2] = {-1, -1};
  if (outToPipe && pipe(pipeEnds) != 0) return run;
  pid_t child = fork();
  if (child == 0) {
    close(pty.master);
    dup2(pty.slave, STDIN_FILENO);
    dup2(pty.slave, STDERR_FILENO);
    // With a pipe, standard output is collected in run.out, while standard error still goes to the
    // terminal.
    dup2(outToPipe ? pipeEnds[1] : pty.slave, STDOUT_FILENO);
    if (outToPipe) {
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    close(pty.slave);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so the first argument has to be a path; the list must not be
    // empty.
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  close(pty.slave);
  pty.slave = -1;
  // As with the slave, an open write end here would keep the pipe from ending.
  if (outToPipe) close(pipeEnds[1]);
  drain(pty.master, outToPipe ? pipeEnds[0] : -1, run);
  if (outToPipe) close(pipeEnds[0]);
  waitpid(child, &run.status, 0);
  return run;
}
