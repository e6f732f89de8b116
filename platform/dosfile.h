// DOS files on the host: DOS path names, byte-exact reading, and DOS text
// reading (carriage returns dropped wherever they stand, a Ctrl-Z ends the
// text), plus the status figures shown when a stream fails; and, without
// the heap, DOS text appending (CR LF) and writes to standard error.
//
// Path names: '\' separates directories as '/' does; a drive prefix (a
// letter and ':' at the start) is dropped, since the host has one file
// system: "C:\MSGS\A.MSG" is /MSGS/A.MSG and "D:TEXTS" is TEXTS in the
// current directory.  Names are otherwise used as they are (the host
// compares them with regard to case).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zunpak {

// The host path for a DOS path.
std::string dosHostPath(const char *dosPath);

// Opens for byte-exact reading; null when the file cannot be opened.
std::FILE *dosOpenRead(const char *dosPath);

// Opens for DOS text reading: the stream never delivers a carriage return
// and ends at the first Ctrl-Z.  Null when the file cannot be opened.
std::FILE *dosOpenTextRead(const char *dosPath);

// Status flags of a stream, as shown after a failed seek.
const std::uint16_t kStreamErrorFlag = 0x0010;  // the error indicator is set
const std::uint16_t kStreamEndFlag = 0x0020;    // the end-of-file indicator is set
std::uint16_t dosStreamFlags(std::FILE *stream);

// The operating-system handle of a stream (-1 when it has none).
int dosStreamHandle(std::FILE *stream);

// The last error number of the I/O layer.
int dosLastError();

// --- Without the heap ----------------------------------------------------
//
// For the fatal-error handler, which must work when memory is gone: these
// take nothing from the heap (no stream, no buffer, no string), only the
// operating system's handles and the caller's or fixed storage.

// The host path for a DOS path, into `buffer` of `size` bytes (cut to fit);
// the length stored.
std::size_t dosHostPathInto(const char *dosPath, char *buffer, std::size_t size);

// A DOS text file opened for appending ("at"): the file is created when
// missing, every write goes to its end, and each '\n' written reaches the
// file as a carriage return and a line feed.  Written through the record's
// own buffer with write(2).
struct DosAppendFile {
  int handle;
  std::uint16_t count;
  std::uint16_t failed;  // a write did not reach the file
  char buffer[512];
};

// false when the file cannot be opened (or the name is empty).
bool dosAppendOpen(DosAppendFile *file, const char *dosPath);
// `text` written at the end of the file, each '\n' as CR LF.
void dosAppendText(DosAppendFile *file, const char *text);
// The rest written out and the file closed; false when some of what was
// appended did not reach the file (a full disk, an I/O error).
bool dosAppendClose(DosAppendFile *file);

// `text` written straight to standard error (no stream, no buffer).
void dosWriteStandardError(const char *text);

}  // namespace zunpak
