/*
 * Loads the index tables of message files and fetches single texts from them into one shared
 * buffer. openMessageFile makes a new record current, reads the trailer and then the tables it
 * points to; the texts stay on disk. readMessage goes through locateMessage, which picks the file
 * language, places the stream at the text and notes its length and whether it was cut. Both need a
 * buffer made by INIMSG and a fully opened current file. Buffer, length and cut flag are shared by
 * all open files, so the next call replaces them.
 */
#include "msg/msgfile.h"

#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "msg/language.h"
#include "msg/msgcurrent.h"
#include "msg/textutil.h"
#include "platform/dosfile.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "msg/msgfile_testing.h"

namespace zunpak {

std::int16_t messageFileLanguage = 0;
int messageLanguageMismatch = 0;

namespace {

const int kDirectorySize = 80;
const int kPathSize = 100;
const int kStoredNameSize = 16;     // a language name of 15 characters and its NUL
const std::uint16_t kLeastBuffer = 2;  // room for the truncation mark
const std::int32_t kMaxLengthEntries = 32768;
// The pointer array must fit one block: (messageTotal + 1) x 4 bytes.
const std::int32_t kMaxMessages = UINT16_MAX / 4 - 1;

char *messageBuffer = nullptr;
std::uint16_t bufferSize = 0;
bool truncated = false;
std::uint16_t lastLength = 0;
char messageDirectory[kDirectorySize] = {};
// Kept apart from the text, because an empty messageDirectory is a valid outcome too.
bool directoryTaken = false;

void takeMessageDirectory() {
  directoryTaken = true;
  const char *value = std::getenv("MCVPATH");
  if (value == nullptr || *value == '\0') {
    messageDirectory[0] = '\0';
    return;
  }
  // One byte is held back for the backslash: at most 78 characters are copied, and with the
  // backslash and the NUL the 80 bytes are full.
  copyText(messageDirectory, value, kDirectorySize - 1);
  std::size_t n = std::strlen(messageDirectory);
  // The empty value has returned above, so n is at least 1. A value such as "C:" gets no backslash
  // and stays relative to the current directory of that drive.
  char last = messageDirectory[n - 1];
  if (last != '\\' && last != ':') appendText(messageDirectory, "\\", kDirectorySize);
}

// The path of `name`: joined to the message directory when the name names
// no drive and no directory of its own.
const char *messagePath(const char *name, char joined[kPathSize]) {
  bool ownPlace = name[0] != '\0' && name[1] == ':';
  if (messageDirectory[0] == '\0' || ownPlace || std::strchr(name, '\\') != nullptr) return name;
  // appendText would silently cut a path that is too long, and another file might be opened, so
  // the sum is checked first; 99 characters still leave room for the NUL.
  if (std::strlen(messageDirectory) + std::strlen(name) >= kPathSize) {
    fatalStop("MESSAGE FILE PATH TOO LONG:\n\"%s%s\"", messageDirectory, name);
  }
  copyText(joined, messageDirectory, kPathSize);
  appendText(joined, name, kPathSize);
  return joined;
}

bool seekTo(std::FILE *stream, std::uint64_t position) {
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::uint32_t little(const unsigned char *bytes, int count) {
  std::uint32_t value = 0;
  // Goes from the last byte to the first, so that the last ends up highest: 34 12 gives 0x12, then
  // 0x1234.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// count may be at most 4, the size of the local array. On a short read *value is left as it was.
bool readLittle(std::FILE *stream, int count, std::uint32_t *value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, static_cast<std::size_t>(count), stream) != static_cast<std::size_t>(count)) {
    return false;
  }
  *value = little(bytes, count);
  return true;
}

void readTrailer(MessageFile *file, const char *path) {
  unsigned char bytes[kMessageTrailerSize];
  std::FILE *stream = file->stream;
  if (fseeko(stream, -kMessageTrailerSize, SEEK_END) != 0 ||
      std::fread(bytes, 1, sizeof bytes, stream) != sizeof bytes) {
    fatalStop("CANNOT READ \"%s\" VARIABLES", path);
  }
  MessageFileTrailer &t = file->trailer;
  // Decoded from bytes, so neither the byte order of the machine nor the padding of the struct
  // matters.
  t.languageListOffset = little(bytes, 4);
  t.lengthTableOffset = little(bytes + 4, 4);
  t.pointerArrayOffset = little(bytes + 8, 4);
  t.languageTotal = static_cast<std::int16_t>(little(bytes + 12, 2));
  t.messageTotal = static_cast<std::int16_t>(little(bytes + 14, 2));
  // Leaves the stream at the language list, where mapLanguages reads on without a seek of its own;
  // it has to run before the pointer array is read.
  if (!seekTo(stream, t.languageListOffset)) fatalStop("CANNOT READ \"%s\" VARIABLES", path);
  if (t.languageTotal < 0) fatalStop("BAD LANGUAGE COUNT (%d) IN \"%s\"", t.languageTotal, path);
  if (t.messageTotal < 0) fatalStop("BAD MESSAGE COUNT (%d) IN \"%s\"", t.messageTotal, path);
}

// Matches the file's languages to the host's.  File language 0 must be host
// language 0, and no other file language may be.
void mapLanguages(MessageFile *file) {
  auto size = static_cast<std::uint16_t>(languageCount * sizeof(std::int16_t));
  // Zero is the starting value on purpose: a host language that the file lacks stays at 0, which
  // mappedLength takes as a sign to go on along the chain.
  file->languageMap = static_cast<std::int16_t *>(allocZeroedOrStop(size));
  for (std::int16_t i = 0; i < file->trailer.languageTotal; ++i) {
    char name[kStoredNameSize];
    bool whole = readStoredString(name, kStoredNameSize, file->stream) == 1;
    std::int16_t j = whole ? findLanguage(name) : -1;
    // File language 0 at j = 3 would store a 0, which reads as no match, and file language 2 at j
    // = 0 would take the place of the last resort; both count as a mismatch.
    if (j >= 0 && (i == 0) == (j == 0)) {
      file->languageMap[j] = i;
    } else {
      messageLanguageMismatch = 1;
    }
  }
}

void readPointerArray(MessageFile *file, const char *path) {
  std::int32_t entries = file->trailer.messageTotal + 1;
  if (entries - 1 > kMaxMessages) {
    fatalStop("TOO MANY MESSAGES (%d) IN \"%s\"", file->trailer.messageTotal, path);
  }
  // The check above keeps the size within 16 bits: 16382 messages need 16383 entries, which is
  // 65532 bytes.
  file->offsets = static_cast<std::uint32_t *>(allocOrStop(static_cast<std::uint16_t>(entries * 4)));
  bool ok = seekTo(file->stream, file->trailer.pointerArrayOffset);
  for (std::int32_t i = 0; ok && i < entries; ++i) ok = readLittle(file->stream, 4, &file->offsets[i]);
  if (!ok) fatalStop("CANNOT READ \"%s\" POINTER ARRAY", path);
}

// A file without messages needs no length table.
void readLengthTable(MessageFile *file, const char *path) {
  const MessageFileTrailer &t = file->trailer;
  std::int32_t entries = static_cast<std::int32_t>(t.languageTotal) * t.messageTotal;
  // At most 32767 entries pass, or 65534 bytes, which the 16-bit size below can hold.
  if (entries >= kMaxLengthEntries) {
    fatalStop("TOO MANY LANGUAGES (%d) & MESSAGES (%d) IN \"%s\"", t.languageTotal, t.messageTotal,
              path);
  }
  if (entries == 0) return;
  file->lengths = static_cast<std::uint16_t *>(allocOrStop(static_cast<std::uint16_t>(entries * 2)));
  bool ok = seekTo(file->stream, t.lengthTableOffset);
  for (std::int32_t i = 0; ok && i < entries; ++i) {
    // Given a value because readLittle leaves it alone on failure and it is stored before ok is
    // tested.
    std::uint32_t value = 0;
    ok = readLittle(file->stream, 2, &value);
    file->lengths[i] = static_cast<std::uint16_t>(value);
  }
  if (!ok) fatalStop("CANNOT READ \"%s\" LENGTH TABLE", path);
}

// The current file, complete; stops when there is none.
MessageFile *currentFile() {
  MessageFile *file = currentMessageFile;
  // A record without a name is one whose opening did not finish, so its tables may not be there.
  if (file == nullptr || file->fileName == nullptr) fatalStop("NO CURRENT MESSAGE FILE");
  return file;
}

// One-language texts run from one pointer to the next.
std::uint16_t singleLength(const MessageFile *file, std::int16_t n) {
  std::uint32_t from = file->offsets[n];
  std::uint32_t to = file->offsets[n + 1];
  // The order is tested first, since the unsigned difference could otherwise wrap round to a
  // small, plausible length. Equal offsets pass and give length 0.
  if (to < from || to - from > UINT16_MAX) {
    fatalStop("BAD LENGTH OF MESSAGE NUMBER %d (LANGUAGE %d) IN %s", n, 0, file->fileName);
  }
  return static_cast<std::uint16_t>(to - from);
}

// The file language of message n for the current language, along its
// fall-back chain; its text lies behind those of the languages before it.
std::uint16_t mappedLength(const MessageFile *file, std::int16_t n, std::uint64_t *position) {
  std::int16_t h = currentLanguage;
  if (h < 0 || h >= languageCount) {
    fatalStop("CURRENT LANGUAGE %d OUT OF RANGE IN %s", h, file->fileName);
  }
  // One row for each message, one column for each file language: with 3 languages, message 5
  // starts at entry 15.
  const std::uint16_t *row = file->lengths + static_cast<std::int32_t>(n) * file->trailer.languageTotal;
  std::int16_t language = 0;
  std::uint16_t length = 0;
  startLanguageFallback(h);
  for (;;) {
    language = file->languageMap[h];
    length = row[language];
    // Host language 0 ends the search even if its text is empty, and the chain gives 0 once it is
    // exhausted, so the loop ends. Elsewhere a map value of 0 means no match and a length of 0
    // means no text.
    if (h == 0 || (language != 0 && length != 0)) break;
    h = nextFallbackLanguage();
  }
  messageFileLanguage = language;
  // With lengths 10, 20 and 30 and language 2 chosen, the text starts 30 bytes past the offset of
  // the message.
  for (std::int16_t l = 0; l < language; ++l) *position += row[l];
  return length;
}

}  // namespace

// Growing may move the buffer, so a pointer from an earlier readMessage must not be used
// afterwards.
void INIMSG(std::uint16_t size) {
  // A size that is no larger than the buffer changes nothing - 0 makes no
  // buffer at all; a buffer that is made holds at least the mark and NUL.
  if (size <= bufferSize) return;
  if (size < kLeastBuffer) size = kLeastBuffer;
  if (size <= bufferSize) return;
  if (messageBuffer == nullptr) {
    messageBuffer = static_cast<char *>(allocOrStop(size));
  } else {
    messageBuffer = static_cast<char *>(resizeOrStop(messageBuffer, bufferSize, size));
  }
  // Set only once the allocation has come back; until then resizeOrStop needs the old size.
  bufferSize = size;
}

MessageFile *openMessageFile(const char *name) {
  if (!directoryTaken) takeMessageDirectory();
  char joined[kPathSize];
  const char *path = messagePath(name, joined);
  auto *file = static_cast<MessageFile *>(allocZeroedOrStop(sizeof(MessageFile)));
  // Made current before the file is opened, so that releaseCurrentMessageFile can find the record
  // if a later step stops.
  selectMessageFile(file);
  file->stream = dosOpenRead(path);
  if (file->stream == nullptr) fatalStop("CANNOT FIND \"%s\"", path);
  readTrailer(file, path);
  // Without a host table the map stays null, and locateMessage then takes file language 0.
  if (languageTable != nullptr) mapLanguages(file);
  readPointerArray(file, path);
  if (file->trailer.languageTotal > 1) readLengthTable(file, path);
  // Set last, because the name marks the record as complete for currentFile and closeMessageFile.
  // It is a copy, as path may point into joined, which ends with this call.
  file->fileName = duplicateString(path);
  return file;
}

std::uint16_t locateMessage(std::int16_t number) {
  if (messageBuffer == nullptr) fatalStop("INIMSG NOT CALLED");
  const MessageFile *file = currentFile();
  if (number < 0 || number >= file->trailer.messageTotal) {
    fatalStop("MESSAGE NUMBER %d OUT OF RANGE IN %s", number, file->fileName);
  }
  // 64 bits wide, so that adding text lengths to a high 32-bit offset cannot wrap.
  std::uint64_t position = file->offsets[number];
  std::uint16_t length = 0;
  messageFileLanguage = 0;
  if (file->trailer.languageTotal <= 1) {
    length = singleLength(file, number);
  } else if (file->languageMap == nullptr) {
    length = file->lengths[static_cast<std::int32_t>(number) * file->trailer.languageTotal];
  } else {
    length = mappedLength(file, number, &position);
  }
  if (!seekTo(file->stream, position)) {
    int error = dosLastError();
    fatalStop("CANNOT SEEK MESSAGE NUMBER %d (LANGUAGE %d) IN %s\nHANDLE=%d FLAGS=%04x ERRNO=%d",
              number, messageFileLanguage, file->fileName, dosStreamHandle(file->stream),
              dosStreamFlags(file->stream), error);
  }
  // With a buffer of 80 bytes, a text of 100 gives length 80 and is cut; a text of exactly 80 is
  // not.
  truncated = length > bufferSize;
  if (truncated) length = bufferSize;
  lastLength = length;
  return length;
}

char *readMessage(std::int16_t number) {
  std::uint16_t length = locateMessage(number);
  MessageFile *file = currentMessageFile;
  // An empty text is fatal as well. Reading the whole length as one item makes a partial read
  // count as a failure.
  if (length == 0 || std::fread(messageBuffer, length, 1, file->stream) != 1) {
    fatalStop("CANNOT READ MESSAGE NUMBER %d (LANGUAGE %d) IN %s", number, messageFileLanguage,
              file->fileName);
  }
  if (truncated) {
    // In a buffer of 10 bytes a longer text keeps its first 8, then come the mark and the NUL;
    // messageLength gives 10, counting both.
    messageBuffer[bufferSize - 2] = '*';
    messageBuffer[bufferSize - 1] = '\0';
  }
  file->lastMessage = number;
  return messageBuffer;
}

// The record is forgotten by the current-file history as well, so that no
// one looks at it once it is released.
namespace {

// Everything the record holds goes back; the record itself last.
void releaseRecord(MessageFile *file) {
  // The name is taken out first, so that the record no longer counts as complete while its parts
  // are released.
  char *name = file->fileName;
  file->fileName = nullptr;
  // Unlike free, fclose does not accept null, and a record from an unfinished opening may have no
  // stream.
  if (file->stream != nullptr) std::fclose(file->stream);
  std::free(file->languageMap);
  std::free(file->offsets);
  std::free(file->lengths);
  std::free(name);
  std::memset(file, 0, sizeof *file);
  // Must come before the free, since the history is searched by comparing addresses. If this file
  // was current, none is until another is opened or restored.
  forgetMessageFile(file);
  std::free(file);
}

}  // namespace

void closeMessageFile(MessageFile *file) {
  if (file == nullptr || file->fileName == nullptr) return;
  releaseRecord(file);
}

void releaseCurrentMessageFile() {
  if (currentMessageFile != nullptr) releaseRecord(currentMessageFile);
}

std::uint16_t messageLength() { return lastLength; }

int messageWasTruncated() { return truncated ? 1 : 0; }

std::uint16_t messageBufferSize() { return bufferSize; }

// Afterwards INIMSG has to be called again before a message can be located, and the next opening
// looks up MCVPATH anew.
void resetMessageFilesForTest() {
  std::free(messageBuffer);
  messageBuffer = nullptr;
  bufferSize = 0;
  truncated = false;
  lastLength = 0;
  messageDirectory[0] = '\0';
  directoryTaken = false;
  messageLanguageMismatch = 0;
  messageFileLanguage = 0;
}

}  // namespace zunpak
