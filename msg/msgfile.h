// Message files: numbered messages stored in one or more languages, found in
// the directory named by MCVPATH, read one at a time into one shared buffer
// whose size the host sets with INIMSG.  Each message is taken in the
// current language (language.h) or, when that language has no text, in the
// next language of its fall-back chain.  Every failure goes to fatalStop.
//
// The file (all numbers little-endian, offsets from the start of the file):
// texts, a language list of NUL-terminated names, a pointer array of
// messageTotal + 1 offsets, for several languages a length table of
// languageTotal x messageTotal 16-bit lengths, and the 16-byte trailer.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zunpak {

// The last 16 bytes of a message file.
struct MessageFileTrailer {
  std::uint32_t languageListOffset;
  std::uint32_t lengthTableOffset;  // only used with more than one language
  std::uint32_t pointerArrayOffset;
  std::int16_t languageTotal;
  std::int16_t messageTotal;
};

const int kMessageTrailerSize = 16;

// One open message file, owned by whoever opened it.
struct MessageFile {
  std::FILE *stream;          // byte-exact reading
  std::uint32_t *offsets;     // messageTotal + 1 entries
  std::uint16_t *lengths;     // languageTotal x messageTotal, or none
  std::int16_t *languageMap;  // host language -> file language, or none
  char *fileName;             // own copy; none until opened, none once closed
  std::int16_t lastMessage;   // last message read; -1 once made current
  MessageFileTrailer trailer;
};

// Makes the message buffer at least `size` bytes (never smaller than 2, so
// the truncation mark always fits); it never shrinks.
void INIMSG(std::uint16_t size);

// Opens `name` (through the MCVPATH directory) and makes it current.
MessageFile *openMessageFile(const char *name);

// Positions the current file at message `number` in the current language and
// returns the length to read (cut to the buffer size).
std::uint16_t locateMessage(std::int16_t number);

// Reads message `number` of the current file into the message buffer and
// returns the buffer.  A message that fits is delivered as stored, with no
// terminator; a longer one is cut and ends in '*' and a NUL.
char *readMessage(std::int16_t number);

// Closes the file and frees the record; none, or a closed file, is ignored.
void closeMessageFile(MessageFile *file);

// For a host resuming at its recovery point: releases the current message
// file whole or as far as it was filled, also when a fatal stop cut its
// opening short (a record closeMessageFile would ignore).
void releaseCurrentMessageFile();

// The file language of the message last located.
extern std::int16_t messageFileLanguage;

// Set to 1 whenever a file language cannot be matched to a host language.
extern int messageLanguageMismatch;

// The length the last locateMessage returned, and whether it was cut.
std::uint16_t messageLength();
int messageWasTruncated();

// The size of the message buffer (0 before INIMSG).
std::uint16_t messageBufferSize();

}  // namespace zunpak
