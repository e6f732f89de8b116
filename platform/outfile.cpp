#include "platform/outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/progress.h"

namespace zunpak {

namespace {

const int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary's name and the final one, where a signal handler and an
// exit handler can reach them without memory of their own.
char temporaryName[PATH_MAX + 16] = "";
char finalName[PATH_MAX] = "";
volatile sig_atomic_t temporaryPending = 0;

std::FILE *output = nullptr;
int direct = 0;
int toStandardOutput = 0;
int replacing = 0;
int handlersInstalled = 0;

// What the finished file takes over.
struct Attributes {
  int setMode;
  mode_t mode;
  int setOwner;
  uid_t owner;
  gid_t group;
  int setTimes;
  struct timespec times[2];  // access, modification
};
Attributes finish = {};

extern "C" void zunpak_remove_output_on_signal(int signalNumber) {
  eraseProgressFromSignal();
  if (temporaryPending != 0) unlink(temporaryName);
  temporaryPending = 0;
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  raise(signalNumber);  // delivered, with the default action, on return
}

extern "C" void zunpak_remove_output_on_exit() {
  if (temporaryPending != 0) unlink(temporaryName);
  temporaryPending = 0;
}

// Signals a caller ignores (nohup) stay ignored.
void installHandlers() {
  if (handlersInstalled != 0) return;
  handlersInstalled = 1;
  std::atexit(zunpak_remove_output_on_exit);
  for (int signalNumber : caughtSignals) {
    struct sigaction old = {};
    if (sigaction(signalNumber, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = zunpak_remove_output_on_signal;
    sigemptyset(&handler.sa_mask);
    sigaction(signalNumber, &handler, nullptr);
  }
}

// The temporary's name and its pending mark change together.
void blockCaughtSignals(sigset_t *old) {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : caughtSignals) sigaddset(&set, signalNumber);
  sigprocmask(SIG_BLOCK, &set, old);
}

void restoreSignals(const sigset_t *old) { sigprocmask(SIG_SETMASK, old, nullptr); }

void removeTemporary() {
  sigset_t old;
  blockCaughtSignals(&old);
  if (temporaryPending != 0) unlink(temporaryName);
  temporaryPending = 0;
  temporaryName[0] = '\0';
  restoreSignals(&old);
}

mode_t creationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// From a regular model file: its permission bits (no set-id or sticky
// bits), owner and times.  Without one, a replaced file keeps its
// permission bits and owner.
void noteAttributes(std::FILE *model, const struct stat *existing) {
  finish = {};
  struct stat status;
  if (model != nullptr && fstat(fileno(model), &status) == 0 && S_ISREG(status.st_mode)) {
    finish = {1, static_cast<mode_t>(status.st_mode & 0777), 1, status.st_uid, status.st_gid, 1,
              {status.st_atim, status.st_mtim}};
  } else if (existing != nullptr) {
    finish = {1, static_cast<mode_t>(existing->st_mode & 0777), 1, existing->st_uid,
              existing->st_gid, 0, {}};
  } else {
    finish.setMode = 1;
    finish.mode = creationMode();
  }
}

// Names of streams the process already holds open (/dev/stdout may lead
// to a regular file the shell opened: it is written, never replaced).
bool namesAnOpenStream(const char *name) {
  return std::strncmp(name, "/proc/", 6) == 0 || std::strncmp(name, "/dev/fd/", 8) == 0 ||
         std::strcmp(name, "/dev/stdout") == 0 || std::strcmp(name, "/dev/stderr") == 0;
}

// "-", devices, pipes, folders and open streams are written as they are:
// there is no file there to keep or to replace.
bool writtenStraight(const char *name) {
  if (std::strcmp(name, "-") == 0 || namesAnOpenStream(name)) return true;
  struct stat status;
  if (stat(name, &status) == 0) return !S_ISREG(status.st_mode);
  struct stat link;
  return lstat(name, &link) == 0;  // a link that leads nowhere
}

// Standard output is written where it stands: reopening it by name would
// empty a file the shell opened for appending.
bool namesStandardOutput(const char *name) {
  return std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdout") == 0 ||
         std::strcmp(name, "/dev/fd/1") == 0 || std::strcmp(name, "/proc/self/fd/1") == 0;
}

std::FILE *openStraight(const char *name) {
  direct = 1;
  toStandardOutput = namesStandardOutput(name) ? 1 : 0;
  output = toStandardOutput != 0 ? stdout : std::fopen(name, "wb");
  return output;
}

// The name the result goes to: a symbolic link's target, so that the link
// stays a link.
bool resolveTarget(const char *name) {
  struct stat link;
  if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode)) return realpath(name, finalName) != nullptr;
  if (std::strlen(name) >= sizeof finalName) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(finalName, name);
  return true;
}

// "<folder>/.<name>.XXXXXX", the name cut so that the whole stays legal.
bool makeTemplate() {
  const char *slash = std::strrchr(finalName, '/');
  std::size_t folder = slash != nullptr ? static_cast<std::size_t>(slash - finalName) + 1 : 0;
  std::size_t base = std::strlen(finalName) - folder;
  if (base > 200) base = 200;
  if (folder + base + 9 >= sizeof temporaryName) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(temporaryName, finalName, folder);
  temporaryName[folder] = '.';
  std::memcpy(temporaryName + folder + 1, finalName + folder, base);
  std::strcpy(temporaryName + folder + 1 + base, ".XXXXXX");
  return true;
}

int createTemporary() {
  sigset_t old;
  blockCaughtSignals(&old);
  int fd = mkostemp(temporaryName, O_CLOEXEC);
  if (fd >= 0) temporaryPending = 1;
  int saved = errno;
  restoreSignals(&old);
  errno = saved;
  return fd;
}

std::FILE *openThroughTemporary(const char *name, std::FILE *model) {
  if (!resolveTarget(name)) return nullptr;
  struct stat existing;
  replacing = stat(finalName, &existing) == 0 ? 1 : 0;
  if (replacing != 0 && access(finalName, W_OK) != 0) return nullptr;  // a write-protected file stays
  noteAttributes(model, replacing != 0 ? &existing : nullptr);
  if (!makeTemplate()) return nullptr;
  int fd = createTemporary();
  if (fd < 0) return nullptr;
  output = fdopen(fd, "wb");
  if (output == nullptr) {
    int saved = errno;
    close(fd);
    removeTemporary();
    errno = saved;
  }
  return output;
}

// Owner first: changing it may clear mode bits.  Failures leave the
// temporary's own narrow mode (0600) and the present times.
void applyAttributes(int fd) {
  if (finish.setOwner != 0 && fchown(fd, finish.owner, finish.group) != 0) {
    // not the owner's to give: the file stays the process's own
  }
  if (finish.setMode != 0) fchmod(fd, finish.mode);
  if (finish.setTimes != 0) futimens(fd, finish.times);
}

int commitStraight() {
  bool written = std::fflush(output) == 0 && std::ferror(output) == 0;
  int saved = errno;
  if (toStandardOutput == 0 && std::fclose(output) != 0 && written) {
    written = false;
    saved = errno;
  }
  output = nullptr;
  errno = saved;
  return written ? 1 : 0;
}

bool renameIntoPlace() {
  sigset_t old;
  blockCaughtSignals(&old);
  bool renamed = std::rename(temporaryName, finalName) == 0;
  int saved = errno;
  if (renamed) {
    temporaryPending = 0;
    temporaryName[0] = '\0';
  }
  restoreSignals(&old);
  errno = saved;
  return renamed;
}

}  // namespace

std::FILE *openOutputFile(const char *name, std::FILE *model) {
  installHandlers();
  output = nullptr;
  direct = 0;
  toStandardOutput = 0;
  replacing = 0;
  if (writtenStraight(name)) return openStraight(name);
  return openThroughTemporary(name, model);
}

int outputReplacesFile(const char *name) {
  if (writtenStraight(name)) return 0;
  struct stat status;
  return stat(name, &status) == 0 ? 1 : 0;
}

int outputIsDirect() { return direct; }

int commitOutputFile() {
  if (output == nullptr) return 0;
  if (direct != 0) return commitStraight();
  int fd = fileno(output);
  bool written = std::fflush(output) == 0 && std::ferror(output) == 0;
  int saved = errno;
  if (written) applyAttributes(fd);
  // A file that replaces another reaches the disk before the old one goes.
  if (written && replacing != 0 && fsync(fd) != 0) {
    written = false;
    saved = errno;
  }
  if (std::fclose(output) != 0 && written) {
    written = false;
    saved = errno;
  }
  output = nullptr;
  if (written && !renameIntoPlace()) {
    written = false;
    saved = errno;
  }
  if (!written) removeTemporary();
  errno = saved;
  return written ? 1 : 0;
}

void abandonOutputFile() {
  if (output == nullptr) return;
  if (direct != 0) {
    commitStraight();
    return;
  }
  std::fclose(output);
  output = nullptr;
  removeTemporary();
}

}  // namespace zunpak
