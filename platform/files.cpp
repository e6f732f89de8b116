/*
 * Answers questions about files from the status, descriptor or first bytes the system gives,
 * folding failures into 0 so that callers need no error handling.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zunpak {

int sameFile(const char *a, const char *b) {
  struct stat first;
  struct stat second;
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return 0;
  // Inode numbers are unique only within one device, so both must agree.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino ? 1 : 0;
}

int openFileSize(std::FILE *file, std::int64_t *size) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return 0;
  *size = static_cast<std::int64_t>(status.st_size);
  return 1;
}

int openFileIsRegular(std::FILE *file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) ? 1 : 0;
}

int fileBeginsWith(const char *name, const unsigned char *bytes, int count) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char head[16];
  if (count > static_cast<int>(sizeof head)) count = static_cast<int>(sizeof head);
  ssize_t got = read(fd, head, static_cast<std::size_t>(count));
  close(fd);
  // A file shorter than `count` gives fewer bytes, and a pipe without data gives 0 or -1; either
  // way the answer is no match.
  if (got != count) return 0;
  for (int i = 0; i < count; ++i)
    if (head[i] != bytes[i]) return 0;
  return 1;
}

int standardErrorIsTerminal() { return isatty(2) == 1 ? 1 : 0; }

}  // namespace zunpak
