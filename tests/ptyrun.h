// Helpers for tests that run a whole program on a pseudo-terminal: a
// model of the terminal that follows what is drawn, the run itself with
// keys sent and the exit status taken, and the shape of a CATASTRO.TXT
// record.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ptytest {

// True when `text` holds a stamp DD-MON-YY HH:MM:SS at `at`.
inline bool stampAt(const std::string &text, std::size_t at) {
  const char shape[] = "99-AAA-99 99:99:99";
  if (text.size() < at + 18) return false;
  for (std::size_t k = 0; k < 18; ++k) {
    char c = text[at + k];
    bool fits = shape[k] == '9' ? (c >= '0' && c <= '9')
                : shape[k] == 'A' ? (c >= 'A' && c <= 'Z')
                                  : c == shape[k];
    if (!fits) return false;
  }
  return true;
}

// One log record: an empty line, then the stamp and `message` (CR LF).
inline bool isLogRecord(const std::string &log, const std::string &message) {
  return log.size() == 2 + 18 + 1 + message.size() + 2 && log.compare(0, 2, "\r\n") == 0 &&
         stampAt(log, 2) && log.compare(20, std::string::npos, " " + message + "\r\n") == 0;
}


// Enough of a terminal to follow what is drawn: cursor moves (CSI H), a
// clear (CSI 2 J), carriage return, line feed and UTF-8 glyphs on an
// 80 x 25 grid; colours and other sequences are passed over.
struct TerminalModel {
  std::vector<std::string> cells = std::vector<std::string>(80 * 25, " ");
  int row = 0, column = 0;
  std::string pending;  // bytes of an unfinished sequence or glyph

  void feed(const std::string &bytes) {
    pending += bytes;
    std::size_t k = 0;
    while (k < pending.size()) {
      std::size_t used = step(k);
      if (used == 0) break;  // wait for the rest
      k += used;
    }
    pending.erase(0, k);
  }

  std::size_t step(std::size_t k) {
    unsigned char c = static_cast<unsigned char>(pending[k]);
    if (c == 0x1B) return escape(k);
    if (c == '\r') { column = 0; return 1; }
    if (c == '\n') { row = row < 24 ? row + 1 : 24; return 1; }
    if (c < 0x20) return 1;
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (k + length > pending.size()) return 0;
    if (row < 25 && column < 80) cells[row * 80 + column] = pending.substr(k, length);
    ++column;
    return length;
  }

  std::size_t escape(std::size_t k) {
    if (k + 1 >= pending.size()) return 0;
    if (pending[k + 1] != '[') return 2;
    std::size_t end = k + 2;
    while (end < pending.size() && (pending[end] < 0x40 || pending[end] > 0x7E)) ++end;
    if (end >= pending.size()) return 0;
    std::string params = pending.substr(k + 2, end - k - 2);
    if (pending[end] == 'H') {
      int r = 1, c = 1;
      std::sscanf(params.c_str(), "%d;%d", &r, &c);
      row = r - 1;
      column = c - 1;
    } else if (pending[end] == 'J' && params == "2") {
      for (auto &cell : cells) cell = " ";
    }
    return end - k + 1;
  }

  std::string text(int r, int from = 0, int to = 79) const {
    std::string out;
    for (int c = from; c <= to; ++c) out += cells[r * 80 + c];
    return out;
  }
};

// A command run with its standard input, output and error on a
// pseudo-terminal of 80 x 25, in folder `cwd`; with `addressSpace` bytes
// as its address-space limit (RLIMIT_AS) when that is not 0.
struct PtyRun {
  int master = -1;
  int slave = -1;  // kept open, so that the terminal's mode can be read
  pid_t pid = -1;
  TerminalModel screen;
  std::string received;

  PtyRun(const std::vector<std::string> &argv, const std::string &cwd,
         const std::vector<std::string> &env, rlim_t addressSpace = 0) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    std::string slaveName = ptsname(master);
    struct winsize size = {25, 80, 0, 0};
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ioctl(slave, TIOCSWINSZ, &size);
    pid = fork();
    if (pid == 0) startChild(argv, cwd, env, slaveName, addressSpace);
  }

  [[noreturn]] void startChild(const std::vector<std::string> &argv, const std::string &cwd,
                               const std::vector<std::string> &env, const std::string &name,
                               rlim_t addressSpace) {
    setsid();
    int tty = open(name.c_str(), O_RDWR);  // becomes the controlling terminal
    for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
    if (tty > 2) close(tty);
    close(master);
    close(slave);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    struct rlimit limit = {addressSpace, addressSpace};
    if (addressSpace != 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    execv(args[0], args.data());
    _exit(127);
  }

  ~PtyRun() {
    if (pid > 0 && !ended && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }

  // One read of what the program drew, waiting up to `ms`; false when
  // nothing came.
  bool readSome(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
    screen.feed(std::string(buffer, static_cast<std::size_t>(got)));
    return true;
  }

  // Reads until `done` holds or the program has drawn nothing for long (a
  // bound against hanging, not a timing check).
  template <typename Done>
  bool readUntil(Done done) {
    for (int idle = 0; idle < 1000 && !done();) idle = readSome(10) ? 0 : idle + 1;
    return done();
  }

  // True while the program runs; once it has ended, its status is kept
  // for finish.
  bool running() {
    if (ended) return false;
    ended = waitpid(pid, &waitStatus, WNOHANG) == pid;
    return !ended;
  }

  // Reads on until the program has ended, then what it left behind; its
  // exit status (128 + signal when killed, -1 when it did not end).
  int finish() {
    for (int idle = 0; idle < 1000 && running();) idle = readSome(10) ? 0 : idle + 1;
    if (!ended) return -1;
    while (readSome(0)) {
    }
    pid = -1;
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  }

  bool ended = false;
  int waitStatus = 0;

  bool canonical() const {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) != 0;
  }
};

inline std::string windowLine(const std::string &text) {
  return text + std::string(59 - text.size(), ' ');
}

}  // namespace ptytest
