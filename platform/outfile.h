// Output files that are never left half written.  A regular output (one
// that exists as a regular file, or does not exist yet) is written into a
// temporary file in the same folder and renamed into place only when the
// whole result is there; until then an existing file of that name stays as
// it was.  A temporary that is given up - after a failure, a signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or an exit on the way (the
// out-of-memory stop) - is removed.  Devices, pipes, streams the process
// holds open (/dev/stdout, /dev/fd/N, /proc/...) and "-" (standard output)
// are written straight.
//
// The finished file takes the permission bits (never wider), owner (where
// the process may set it) and times of a model file, as a compressor's
// output takes those of its input.  One output is open at a time.
#pragma once
#include <cstdio>

namespace zunpak {

// Opens the output `name` for writing.  `model`, when not null, is an open
// file whose mode, owner and times the result takes (only when it is a
// regular file); without one, a replaced file keeps its own mode and a new
// one gets 0666 less the umask.  Returns the stream, or null with errno
// set (nothing created then).
std::FILE *openOutputFile(const char *name, std::FILE *model);

// 1 when opening `name` as the output would replace an existing regular
// file (one it writes through a temporary), else 0: no file there, or one
// written straight (a device, a pipe, "-", an open stream).
int outputReplacesFile(const char *name);

// 1 when the open output is written straight to its name, 0 when through a
// temporary.
int outputIsDirect();

// Finishes the output: flushes it, gives it the model's mode, owner and
// times, closes it and renames the temporary into place.  Returns 1, or 0
// with errno set when the result could not be completed; the temporary is
// gone then and an existing file of the name is unchanged.
int commitOutputFile();

// Gives the output up: closes it and removes the temporary; an existing
// file of the name stays as it was.  A direct output keeps what it got.
void abandonOutputFile();

}  // namespace zunpak
