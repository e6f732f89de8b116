// File services beyond the standard streams: whether two names lead to one
// file, the size of an open file from its status and whether it is a
// regular file, whether a file begins with given bytes, whether standard
// error is a terminal, and the single-byte read of a stream that one
// thread alone uses.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zunpak {

// 1 when both names exist and are the same file (same device and inode,
// whatever path, link or symbolic link leads there), else 0.
int sameFile(const char *a, const char *b);

// Stores the size in bytes of the open file and returns 1, or returns 0
// when its status cannot be read.
int openFileSize(std::FILE *file, std::int64_t *size);

// 1 when the open file is a regular file (its size is known), else 0 (a
// pipe, a device, or a status that cannot be read).
int openFileIsRegular(std::FILE *file);

// 1 when the file `name` opens for reading and its first `count` bytes are
// those of `bytes`, else 0.  Opened without waiting, so that a pipe of
// that name cannot hold the caller.
int fileBeginsWith(const char *name, const unsigned char *bytes, int count);

// 1 when standard error is a terminal, else 0.
int standardErrorIsTerminal();

}  // namespace zunpak
