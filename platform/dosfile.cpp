#include "platform/dosfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace zunpak {

namespace {

const int kCtrlZ = 0x1A;

// The state behind a DOS text stream: the file read byte for byte and
// whether its Ctrl-Z has been met.  The states live in a fixed table (as
// many text files may be open at once as there are entries), so a program
// that ends with a text file open leaves nothing behind on the heap.
struct TextSource {
  std::FILE *file;
  bool ended;
};
const int kTextStreams = 20;
TextSource textSources[kTextStreams] = {};

TextSource *freeTextSource() {
  for (TextSource &source : textSources) {
    if (source.file == nullptr) return &source;
  }
  return nullptr;
}

ssize_t readText(void *cookie, char *buffer, std::size_t size) {
  auto *source = static_cast<TextSource *>(cookie);
  std::size_t n = 0;
  while (n < size && !source->ended) {
    int c = std::fgetc(source->file);
    if (c == EOF) break;
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      source->ended = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  if (n == 0 && std::ferror(source->file)) return -1;
  return static_cast<ssize_t>(n);
}

int closeText(void *cookie) {
  auto *source = static_cast<TextSource *>(cookie);
  int result = std::fclose(source->file);
  *source = {nullptr, false};
  return result;
}

// The length of the drive prefix ("C:") that the host has no use for.
std::size_t drivePrefix(const char *p) {
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  return letter && p[1] == ':' ? 2 : 0;
}

// All of `size` bytes to `handle`; false when the write fails.
bool writeAll(int handle, const char *bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(handle, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void flushAppended(DosAppendFile *file) {
  if (file->handle >= 0 && file->count > 0 && !writeAll(file->handle, file->buffer, file->count))
    file->failed = 1;
  file->count = 0;
}

void appendByte(DosAppendFile *file, char c) {
  if (file->count == sizeof file->buffer) flushAppended(file);
  file->buffer[file->count++] = c;
}

}  // namespace

std::string dosHostPath(const char *dosPath) {
  std::string host(dosPath + drivePrefix(dosPath));
  for (char &c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

std::size_t dosHostPathInto(const char *dosPath, char *buffer, std::size_t size) {
  const char *p = dosPath + drivePrefix(dosPath);
  std::size_t n = 0;
  for (; p[n] != '\0' && n + 1 < size; ++n) buffer[n] = p[n] == '\\' ? '/' : p[n];
  if (size > 0) buffer[n] = '\0';
  return n;
}

// A directory is no file to DOS: it cannot be opened for reading.
std::FILE *dosOpenRead(const char *dosPath) {
  std::string host = dosHostPath(dosPath);
  if (host.empty()) return nullptr;
  std::FILE *file = std::fopen(host.c_str(), "rb");
  struct stat facts;
  if (file != nullptr && (fstat(fileno(file), &facts) != 0 || S_ISDIR(facts.st_mode))) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE *dosOpenTextRead(const char *dosPath) {
  std::FILE *file = dosOpenRead(dosPath);
  if (file == nullptr) return nullptr;
  TextSource *source = freeTextSource();
  if (source == nullptr) {
    std::fclose(file);
    errno = EMFILE;
    return nullptr;
  }
  *source = {file, false};
  cookie_io_functions_t functions = {readText, nullptr, nullptr, closeText};
  std::FILE *text = fopencookie(source, "r", functions);
  if (text == nullptr) closeText(source);
  return text;
}

std::uint16_t dosStreamFlags(std::FILE *stream) {
  std::uint16_t flags = 0;
  if (std::ferror(stream)) flags |= kStreamErrorFlag;
  if (std::feof(stream)) flags |= kStreamEndFlag;
  return flags;
}

int dosStreamHandle(std::FILE *stream) { return fileno(stream); }

int dosLastError() { return errno; }

bool dosAppendOpen(DosAppendFile *file, const char *dosPath) {
  char host[1024];
  file->handle = -1;
  file->count = 0;
  file->failed = 0;
  if (dosHostPathInto(dosPath, host, sizeof host) == 0) return false;
  file->handle = open(host, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  return file->handle >= 0;
}

void dosAppendText(DosAppendFile *file, const char *text) {
  for (; *text != '\0'; ++text) {
    if (*text == '\n') appendByte(file, '\r');
    appendByte(file, *text);
  }
}

bool dosAppendClose(DosAppendFile *file) {
  flushAppended(file);
  if (file->handle >= 0 && close(file->handle) != 0 && errno != EINTR) file->failed = 1;
  file->handle = -1;
  return file->failed == 0;
}

void dosWriteStandardError(const char *text) { writeAll(STDERR_FILENO, text, std::strlen(text)); }

}  // namespace zunpak
