// The decoder record, shared by the decompressor (decoder.cpp) and the code
// reader (format.cpp).  Internal to the engine: callers use lzw/lzw.h.
//
// Decoded bytes are written into a window, the most recent output held in
// one block, and handed to the caller from there.  Output positions count
// the bytes decoded since the open, modulo 2^32.  The dictionary keeps, for
// every code, its prefix code and its last byte, and for every code
// defined since the last open or clear where its string was last written
// (its start and length), so that while that place is still in the window
// the string is copied from there; a string whose place has left the
// window is rebuilt from the dictionary as far as the nearest prefix still
// in the window.  A stream that does what no compressor does (a first code
// above 255, code 256 right after a clear) is decoded from prefixes and
// last bytes alone, through the decode stack.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lzw/lzw.h"
#include "lzw/stream.h"
#include "lzw/tablememory.h"

namespace zunpak {

constexpr int kCodeBufferSize = 16;

// The window: a ring of the most recent output, one block of kWindowBytes
// followed by kWindowSpare bytes that copies in chunks may overrun;
// output position p lies at p mod kWindowBytes.  A string is copied from
// the window only when it lies no further back than kWindowReach, so that
// no write since (a string of at most 65,536 bytes and an overrun) can
// have reached it.
constexpr int kWindowBits = 20;
constexpr std::uint32_t kWindowBytes = std::uint32_t{1} << kWindowBits;  // 1 MB
constexpr std::uint32_t kWindowSpare = 64;
constexpr std::uint32_t kWindowReach = kWindowBytes - 65536 - 2 * kWindowSpare;
// The most bytes one view hands out.  They stay as they are until the next
// call has handed out its own: that call writes no further than one
// string (65,536 bytes at most) and a chunk's overrun past what it may
// hand out, so less than two views and a string ahead of the oldest byte
// shown, far short of the ring's size.
constexpr std::uint32_t kViewMost = static_cast<std::uint32_t>(lzwViewMost);

// The strings the dictionary holds, by which the decoder learns that an
// entry about to be made is in it already (DamageRepeatedString): a row of
// 256 bits for every code, bit b of code c's row set while the dictionary
// holds c's string followed by b.  A row is emptied when its code is
// defined (those of the literals at each open and clear), so none is read
// before it is emptied.  One row more, for the code one past a full
// dictionary.
constexpr std::int32_t kStringRowWords = 4;

// Compressed bytes taken from a BlockSource wait in one block of this many
// bytes (plus spare bytes that a code's load may read past its end).
constexpr std::int32_t kInputBlockBytes = 32768;
constexpr int kInputSpare = 8;

// Where a record's table memory comes from: a block of `size` bytes
// (zeroed when asked), or null when it cannot be had.
using DecoderTableSource = void *(*)(std::size_t size, bool zeroed);

struct LzwDecoder {
  ByteSource source;
  // A source of blocks: blockSource, or, when `reader` is set, `reader`
  // with its user pointer (blockSource then only marks that blocks come).
  BlockSource blockSource;
  StreamReader reader;
  void *readerUser;
  DecoderTableSource tableSource;  // none: lzwDefaultTableBlock
  std::int16_t maxBits;
  std::int16_t blockMode;
  std::int32_t maxMaxCode;
  std::int16_t maxBitsSupported;
  std::int32_t freeEntry;
  std::int32_t oldCode;
  std::int32_t inCode;
  std::uint16_t firstChar;
  std::uint16_t started;

  // Room for the longest string that the tables' width allows: strings
  // decoded from the dictionary alone are built here, last byte first.
  std::uint8_t *decodeStack;
  std::uint16_t stackSize;  // the bytes a string may take; one more is held


  // Two words for each code side by side: word 2c + 1 is code c's length |
  // its prefix code << 16, word 2c its start (an output position; used only
  // while byDictionary is 0).  Code c's last byte is suffixes[c].  The
  // spans, the rows, the suffixes and the window share one block, which
  // `spans` holds.
  std::uint32_t *spans;
  std::uint64_t *strings;  // the rows of the strings held
  std::uint8_t *suffixes;
  std::int16_t byDictionary;

  std::uint8_t *window;
  std::uint32_t written;     // output position of the next byte decoded
  std::uint32_t delivered;   // output position of the next byte handed out
  // A refused code waits behind bytes not yet handed out: the call that
  // hands out the last of them reports it.
  std::int16_t refusedWaiting;
  std::uint32_t nextSweep;   // written at which old starts are next marked
  std::uint32_t oldLength;   // oldCode's string, which ends at `written`

  // The compressed bytes of a BlockSource: inputBlock[inputAt ..
  // inputEnd - 1] are still to be read; inputEnded once the source
  // returned 0 or -1.
  std::uint8_t *inputBlock;
  std::int32_t inputAt;
  std::int32_t inputEnd;
  std::int16_t inputEnded;

  // Code reading.  The current group lies at `group`: in codeBuffer for a
  // ByteSource, inside inputBlock for a BlockSource.  The bytes past a
  // group's end are never part of it; they let a code be taken with one
  // four-byte load.
  const std::uint8_t *group;
  std::uint8_t codeBuffer[kCodeBufferSize + 4];
  std::int16_t bitOffset;
  std::int16_t bitLimit;
  std::int16_t groupBits;  // 8 x the bytes of the current group
  std::int16_t codeWidth;
  std::int32_t maxCode;
  std::int16_t clearPending;

  // The input was cut short (see decoderTruncated).
  std::int16_t truncated;

  // Input offset (header counted) of inputBlock[0] for a BlockSource, of
  // codeBuffer[0] for a ByteSource; output offset of output position
  // outputBaseAt (moved on at every sweep of the starts).
  std::int64_t inputBase;
  std::int64_t outputBase;
  std::uint32_t outputBaseAt;

  LzwDamage damage;         // the first place found (see decoderDamage)
  int storedBeforeError;    // see decoderStoredBeforeError
};

extern LzwDecoder lzwDecoder;

// Memory for the decoder's tables: a block of `size` bytes (zeroed when
// asked), or null when it cannot be had.
void *obtainTableMemory(LzwDecoder &d, std::size_t size, bool zeroed);

// Notes damage of `kind` at `inputByte` (the first place only); the output
// offset is that of the next byte decoded, or of output position `at`.
void noteDamage(LzwDecoder &d, int kind, std::int64_t inputByte);
void noteDamageAt(LzwDecoder &d, int kind, std::int64_t inputByte, std::uint32_t at);

// The input offset of the byte holding bit `bitOffset` of `group`.
inline std::int64_t inputByteAt(const LzwDecoder &d, const std::uint8_t *group, int bitOffset) {
  std::int64_t base = d.inputBase + (bitOffset >> 3);
  return d.blockSource != nullptr ? base + (group - d.inputBlock) : base;
}

// The next block of compressed bytes of the record's block source: how
// many were stored (at most `count`), 0 at the end, -1 when unreadable.
inline int readInputBlock(LzwDecoder &d, std::uint8_t *buffer, int count) {
  if (d.reader == nullptr) return d.blockSource(buffer, count);
  std::ptrdiff_t got = d.reader(d.readerUser, buffer, static_cast<std::size_t>(count));
  return got > count ? -1 : static_cast<int>(got);
}

// The decoder's operations on a given record: the default stream's
// openDecoderBlocks (once the source is in place), readDecoded (any count
// up to 32,767; *error gets 0 or 5 on a -1) and closeDecoder.
int openDecoderRecord(LzwDecoder &d);
int readDecodedFrom(LzwDecoder &d, std::uint8_t *buffer, std::uint32_t room, int *error);
int viewDecodedFrom(LzwDecoder &d, const std::uint8_t **bytes, std::uint32_t most, int *error);
void closeDecoderRecord(LzwDecoder &d);

// The forms of nextCode and readCodeBytes for a given record.
std::int32_t nextCode(LzwDecoder &d);
int readCodeBytes(LzwDecoder &d, std::uint8_t *buffer, int count);

// Starts the next group of codes (a width change or a reset to 9 bits
// first, as pending); false at the end of the input.  Used by nextCode.
bool startCodeGroup(LzwDecoder &d);

// The code at bitOffset of the current group.  Codes are at most 16 bits
// wide, so three bytes from the one holding the code's low bit cover it;
// the group lies least significant bit first.
inline std::int32_t codeAtOffset(LzwDecoder &d) {
  int offset = d.bitOffset;
  const std::uint8_t *p = d.group + (offset >> 3);
  std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  d.bitOffset = static_cast<std::int16_t>(offset + d.codeWidth);
  return static_cast<std::int32_t>((bits >> (offset & 7)) & ((std::uint32_t{1} << d.codeWidth) - 1));
}

// nextCode, with the common case (the group goes on) done in line.
inline std::int32_t takeCode(LzwDecoder &d) {
  if (d.bitOffset < d.bitLimit && d.clearPending <= 0 && d.freeEntry <= d.maxCode)
    return codeAtOffset(d);
  return nextCode(d);
}

}  // namespace zunpak
