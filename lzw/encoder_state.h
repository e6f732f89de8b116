// The compressor's record, inside the engine: shared by the compressor
// (lzw/encoder.cpp) and the code writer of the stream format
// (lzw/format.cpp), the forms of the engine's operations that work on a
// record of the caller's (the global operations use the engine's own,
// lzwEncoder), plus a few read-only accessors that let tests see how the
// present stream's tables are laid out.  Not for callers of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lzw/lzw.h"
#include "lzw/stream.h"

namespace zunpak {

// The dictionary is held in three tables, each one block of memory:
// - the pair table: the code of every two-byte string, indexed by its two
//   bytes (first byte x 256 + second byte), 0 when the string is unknown;
// - the string table: the longer strings, an open-addressed table of a
//   power-of-two number of slots with linear probing, the home slot found
//   from a seeded hash of the string's bytes.  A slot holds only the
//   string's 16-bit code, 0 when it is empty (no string's code is 0);
// - the key table: the key of every code given (prefix code x 256 + last
//   byte), indexed by the code.  A slot's string is known by the key of
//   its code, so the slots stay small and the tables within the reach of
//   the processor's nearer caches; and a pair table that holds few codes
//   is emptied by theirs.
// The string table's block ends with a bit for each slot, set while the
// slot holds a code: 64 KB at most, which stays in a nearer cache than the
// slots, so that the probe that ends a string (its home slot empty) learns
// it without waiting on them.
constexpr std::int32_t encoderPairEntries = 65536;
constexpr int encoderStringBitsMost = 19;  // 524,288 slots at most
// Compressed bytes for a block sink gather in a block of this size.
constexpr int encoderBlockBytes = 32768;

// Where a record's tables come from: a zeroed block of `bytes` bytes, or
// null when there is none (the open then fails with LzwError 1).  Blocks
// go back with std::free.
using EncoderTableSource = void *(*)(std::size_t bytes);

// The default stream's source (see lzw/tablememory.h): a block from the
// memory services, or their out-of-memory stop, where the whole library
// is linked.
void *encoderTablesOrStop(std::size_t bytes);

// The source of the tables of every Encoder object made from now on
// (lzw/stream_encoder.cpp): std::calloc; a test may set another.
extern EncoderTableSource encoderObjectTables;

struct LzwEncoder {
  ByteSink sink = nullptr;           // the stream's bytes go one by one here,
  BlockSink blockSink = nullptr;     // or in blocks here,
  StreamWriter userSink = nullptr;   // or here, with sinkUser
  void *sinkUser = nullptr;
  EncoderTableSource tableSource = encoderTablesOrStop;
  std::int16_t error = 0;            // LzwError of the record's last failure
  // For an Encoder object: the width its tables were obtained for (0:
  // none), and whether a stream is open.
  std::int16_t tablesBits = 0;
  std::int16_t streamOpen = 0;
  std::int16_t maxBits = 16;         // lasts from stream to stream
  std::int32_t maxMaxCode = 0;       // 2^maxBits
  // The size ladder of the classic table (a prime number of slots that
  // follows the announced size).  The stream's dictionary may hold at most
  // hashSize strings: see slotsOccupied.
  std::int32_t hashCapacity = 0;     // slots the ladder allows these tables
  std::int32_t hashSize = 0;         // slots of the present stream
  std::int16_t hashShift = 0;
  std::uint16_t *pairs = nullptr;    // encoderPairEntries codes
  std::uint16_t *strings = nullptr;  // stringSlots slots, then their bits
  std::uint32_t *keys = nullptr;     // 65,536 keys, by code
  std::int32_t stringSlots = 0;      // string-table slots obtained
  std::uint32_t stringMask = 0;      // slots used by the present stream, less 1
  std::int16_t stringBits = 0;       // log2 of those slots
  // The string hash, drawn afresh at every open from `seed` (0: from the
  // clock, the record's address and the system's random source), so that
  // no input can be made to pile its strings on a few slots.
  std::uint64_t seed = 0;
  std::uint64_t drawn = 0;           // the system's random value, drawn once
  std::uint32_t hashMultiplier = 1;
  std::uint32_t byteMix[256] = {};
  std::uint32_t startHashes[256] = {};  // the hash of each string of one byte
  // Strings added since the dictionary was last emptied: as many slots of
  // a hashSize-slot table are taken.  When all are, a string that is not
  // in the dictionary clears it.
  std::int32_t slotsOccupied = 0;
  std::int32_t freeEntry = 0;        // the next code to assign
  std::int16_t blockMode = 0;
  std::uint16_t prefixCode = 0;      // code of the string matched so far
  std::uint32_t prefixHash = 0;      // the hash of its bytes (encoder.cpp)
  // Counted unsigned: a stream past 2 GB must neither overflow nor turn
  // the ratio test upside down.  Below 2^31 they read as signed values.
  std::uint32_t inCount = 0;         // input bytes taken, the first one included
  std::uint32_t checkpoint = 0;      // inCount of the next ratio check
  std::int32_t ratio = 0;            // input x 256 / output at the last check
  std::uint16_t headerWritten = 0;
  // Code writing.
  std::uint8_t outBuffer[16] = {};   // never cleared
  std::int16_t bitOffset = 0;
  std::int16_t codeWidth = 0;
  std::int32_t maxCode = 0;
  std::int16_t clearPending = 0;
  std::uint32_t bytesOut = 0;        // bytes offered to the sink, header included
  std::uint64_t streamBytes = 0;     // the same, never wrapping
  // Output to a block sink: the bytes not yet handed over, and whether the
  // sink has failed (the stream is then lost).
  std::int32_t blockFill = 0;
  std::int16_t blockFailed = 0;
  std::uint8_t block[encoderBlockBytes] = {};
};

extern LzwEncoder lzwEncoder;

// --- The operations on a given record ------------------------------------
// The same results as the global operations of lzw.h, the error code kept
// in the record's `error` (LzwError is not touched).  compressBytes takes
// any count and returns 0 or -1.

int openEncoder(LzwEncoder &e, ByteSink sink, std::int32_t expectedSize, int width);
int openEncoderBlocks(LzwEncoder &e, BlockSink sink, std::int32_t expectedSize, int width);
int openEncoderBlocks(LzwEncoder &e, StreamWriter sink, void *user,
                      std::int32_t expectedSize, int width);
int compressBytes(LzwEncoder &e, const std::uint8_t *data, std::size_t count);
std::int32_t finishEncoder(LzwEncoder &e);
void closeEncoder(LzwEncoder &e);
int allocEncoderTables(LzwEncoder &e, int width);
void clearHashTable(LzwEncoder &e, std::int32_t n);
int checkRatio(LzwEncoder &e);
int putCode(LzwEncoder &e, std::int32_t code);
int putBytes(LzwEncoder &e, const std::uint8_t *bytes, int count);

inline bool hasBlockSink(const LzwEncoder &e) {
  return e.blockSink != nullptr || e.userSink != nullptr;
}

// Low-bit masks of the writer: entry k keeps the low k bits of a byte.
inline constexpr std::uint8_t writerMasks[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

// Stores `code` at the writer's bit position, without moving it.  Only the
// bytes that hold its bits are touched: the first keeps its low bits, the
// last gets zeros above the code; every byte further on keeps what earlier
// groups left there.  Inline, so that the compressor's loop puts most
// codes without a call.
inline void storeCodeBits(LzwEncoder &e, std::uint32_t code) {
  int r = e.bitOffset & 7;
  std::uint8_t *p = e.outBuffer + (e.bitOffset >> 3);
  *p = static_cast<std::uint8_t>((*p & writerMasks[r]) | (code << r));
  code >>= 8 - r;
  int bits = e.codeWidth - (8 - r);
  if (bits <= 16) {
    // Widths up to 16: one or two bytes follow the first.
    p[1] = static_cast<std::uint8_t>(code);
    if (bits > 8) p[2] = static_cast<std::uint8_t>(code >> 8);
    return;
  }
  ++p;
  for (; bits >= 8; bits -= 8) {
    *p++ = static_cast<std::uint8_t>(code);
    code >>= 8;
  }
  if (bits > 0) *p = static_cast<std::uint8_t>(code);
}

// putCode for a code that does not end its group (no width change, no
// clear pending): the bits go in, and a group they fill joins the block of
// a block sink that has room for it.  False, having done nothing, for any
// other code.
inline bool putCodeInGroup(LzwEncoder &e, std::uint32_t code) {
  if (e.freeEntry > e.maxCode || e.clearPending != 0) return false;
  int after = e.bitOffset + e.codeWidth;
  if (after < 8 * e.codeWidth) {
    storeCodeBits(e, code);
    e.bitOffset = static_cast<std::int16_t>(after);
    return true;
  }
  if (!hasBlockSink(e) || e.blockFailed != 0 ||
      e.blockFill > encoderBlockBytes - static_cast<int>(sizeof e.outBuffer))
    return false;
  storeCodeBits(e, code);
  // All 16 bytes are copied, the group's first codeWidth of them kept.
  std::memcpy(e.block + e.blockFill, e.outBuffer, sizeof e.outBuffer);
  e.blockFill += e.codeWidth;
  e.bytesOut += static_cast<std::uint32_t>(e.codeWidth);
  e.streamBytes += static_cast<std::uint32_t>(e.codeWidth);
  e.bitOffset = 0;
  return true;
}

// Writes the used bytes of the last, partly filled group: the end of a
// stream.  0, or -1 when the sink failed.
int flushLastGroup(LzwEncoder &e);

// Hands the bytes gathered for a block sink over to it (none when the
// block is empty).  0, or -1 when the sink fails now or has failed before.
int handOverBlock(LzwEncoder &e);

// What the present stream uses, for tests.
std::int32_t encoderHashSize();
std::int16_t encoderHashShift();
std::int32_t encoderHashCapacity();
std::int16_t encoderMaxBits();

}  // namespace zunpak
