/*
 * Supplies the tests with paths, file bytes, scratch folders and child processes. A TempDir makes
 * its folder, then records it with the id of its process in one shared list. Its destructor takes
 * the entry out and deletes the tree, while an exit handler does the same for folders whose
 * destructor never ran. runCommand forks, wires three pipes to the child and hands the parent's
 * ends to drain, which must finish before the child is waited for. The wait checks read /proc, so
 * they work on Linux.
 */
#include "testdirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

std::string fixturePath(const std::string &name) { return std::string(ZUNPAK_FIXTURE_DIR) + "/" + name; }

// The reference data is part of the tree: a missing file is a failure of
// the test that wanted it, never a reason to skip.
bool fixturesPresent() {
  // One file stands for the whole set. ADD_FAILURE doesn't leave the calling test, so the caller
  // has to act on the result.
  bool present = std::filesystem::exists(fixturePath("lzw/words.txt"));
  if (!present) ADD_FAILURE() << "reference data missing: " << fixturePath("lzw");
  return present;
}

std::string toolPath(const std::string &name) { return std::string(ZUNPAK_TOOL_DIR) + "/" + name; }

std::string sourcePath(const std::string &name) { return std::string(ZUNPAK_SOURCE_DIR) + "/" + name; }

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file inserts nothing and sets the fail bit of `s`, but str() still returns "".
  s << in.rdbuf();
  return s.str();
}

std::string randomBytes(std::size_t n, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  // Plain modulo instead of a standard distribution, whose results differ between libraries;
  // mt19937 itself is fixed by the standard. `alphabet` must not be 0.
  for (char &c : bytes) c = static_cast<char>(random() % alphabet);
  return bytes;
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string &path) { return std::filesystem::exists(path); }

namespace {

void removeTree(const std::string &root) {
  // Errors land in `ec` instead of being thrown, because this runs from a destructor and from the
  // exit handler.
  std::error_code ec;
  // Deleting entries needs write and search permission on the folder, which a test may have taken
  // away.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root, ec);
}

// Folders still in use, with the process that made each.  A death test's
// child, or a fatal stop inside a test, ends through exit() without
// running destructors: the exit handler removes what that process made,
// and never a folder a parent made before forking.
struct LiveDir {
  std::string root;
  pid_t owner;
};
std::vector<LiveDir> &liveDirs() {
  // Allocated and never freed, so the list still exists when the exit handler walks it.
  static auto *dirs = new std::vector<LiveDir>;
  return *dirs;
}

void removeLiveDirs() {
  for (const LiveDir &d : liveDirs())
    if (d.owner == getpid()) removeTree(d.root);
}

void track(const std::string &root) {
  static bool registered = false;
  // Registers once per process; a failed atexit leaves the flag false, and the next folder tries
  // again.
  if (!registered) registered = std::atexit(removeLiveDirs) == 0;
  liveDirs().push_back({root, getpid()});
}

void untrack(const std::string &root) {
  auto &dirs = liveDirs();
  for (auto it = dirs.begin(); it != dirs.end(); ++it)
    if (it->root == root) {
      dirs.erase(it);
      return;
    }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zunpak-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, hence the writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root = pattern;
  track(root);
}

TempDir::~TempDir() {
  untrack(root);
  removeTree(root);
}

std::string TempDir::path(const std::string &name) const { return root + "/" + name; }

bool waitsWithoutTimeLimit(long id) {
  std::ifstream in("/proc/" + std::to_string(id) + "/syscall");
  long number = -1;
  std::string fds, count, limit;
  // The line holds the call number and then its arguments in hex, so `limit` is the third
  // argument. A running task shows a word instead of a number, and the extraction fails.
  if (!(in >> number >> fds >> count >> limit)) return false;
  if (number == SYS_read) return true;
#ifdef SYS_poll
  // The int -1 may appear as 32 bits or sign-extended to 64.
  if (number == SYS_poll) return limit == "0xffffffff" || limit == "0xffffffffffffffff";
#endif
  return number == SYS_ppoll && limit == "0x0";
}

bool settlesIntoEndlessWait(long id) {
  // 3000 rounds of 1 ms give up after three seconds or a little more.
  for (int k = 0; k < 3000; ++k) {
    if (id > 0 && waitsWithoutTimeLimit(id)) return true;
    usleep(1000);
  }
  return false;
}

namespace {

void drain(int outFd, int errFd, int inFd, const std::string &input, RunResult &r) {
  std::size_t sent = 0;
  // With nothing to send, closing at once gives the child end of file.
  if (input.empty() && inFd >= 0) { close(inFd); inFd = -1; }
  // A blocking write of the whole input would wait for the child to read
  // it all, while the child may be waiting for us to read its output.
  if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  char buf[65536];
  while (outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Hang-ups and errors are reported here too, though not asked for; the read or write below
      // then finds out which.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        // A full pipe or a signal keeps the descriptor for the next round; another error, such as
        // the child having closed its input, ends the sending.
        bool full = w < 0 && (errno == EAGAIN || errno == EINTR);
        if ((w < 0 && !full) || sent == input.size()) { close(inFd); inFd = -1; }
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        if (fds[i].fd == outFd) outFd = -1; else errFd = -1;
      } else {
        (fds[i].fd == outFd ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  if (inFd >= 0) close(inFd);
}

}  // namespace

RunResult runCommand(const std::vector<std::string> &argv, const std::string &input,
                     const std::string &cwd, const std::vector<std::string> &env) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
    throw std::runtime_error("pipe failed");
  // Writing to a child that no longer reads must return EPIPE to drain, not kill the test program.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // A leftover copy of the input pipe's write end would keep the child from ever seeing end of
    // file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    putenv(const_cast<char *>("ZUNPAK_SKIP_WAITS=1"));  // no pauses between frames
    // Set after the fixed entry, so `env` can override it. putenv keeps the pointer, and the
    // strings outlive the exec.
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the exit handlers and stream buffers inherited from the parent.
    _exit(127);
  }
  // While the parent held the write ends of the output pipes, drain would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult r;
  drain(outPipe[0], errPipe[0], inPipe[1], input, r);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}
