// The compressor's record, inside the engine: shared by the compressor
// (lzw/encoder.cpp) and the code writer of the stream format
// (lzw/format.cpp), plus a few read-only accessors that let tests see how
// the present stream's tables are laid out.  Not for callers of the engine.
#pragma once
#include <cstdint>

#include "lzw/lzw.h"

// The dictionary is held in two tables, each split into blocks obtained
// one by one:
// - the pair table: the code of every two-byte string, indexed by its two
//   bytes (first byte x 256 + second byte), 0 when the string is unknown;
// - the string table: the longer strings, an open-addressed table of a
//   power-of-two number of slots with linear probing.  A slot is 5 bytes,
//   little-endian: the string's key (prefix code x 256 + last byte, 24
//   bits), then its 16-bit code; 0 marks an empty slot (a prefix code is
//   at least 256, so no key is 0).
constexpr std::int32_t encoderPairEntries = 16384;  // per block
constexpr int encoderPairShift = 14;
constexpr int encoderPairBlocks = 4;                // 65,536 pairs
constexpr std::int32_t encoderStringEntries = 4096;  // per block
constexpr int encoderStringShift = 12;
constexpr int encoderStringBlocks = 32;             // 131,072 slots at most
constexpr int encoderSlotBytes = 5;

struct LzwEncoder {
  ByteSink sink = nullptr;
  std::int16_t maxBits = 16;         // lasts from stream to stream
  std::int32_t maxMaxCode = 0;       // 2^maxBits
  // The size ladder of the classic table (a prime number of slots that
  // follows the announced size).  The stream's dictionary may hold at most
  // hashSize strings: see slotsOccupied.
  std::int32_t hashCapacity = 0;     // slots the ladder allows these tables
  std::int32_t hashSize = 0;         // slots of the present stream
  std::int16_t hashShift = 0;
  std::uint16_t *pairBlocks[encoderPairBlocks] = {};
  std::uint8_t *stringBlocks[encoderStringBlocks] = {};
  std::int32_t stringSlots = 0;      // string-table slots obtained
  std::uint32_t stringMask = 0;      // slots used by the present stream, less 1
  std::int16_t stringBits = 0;       // log2 of those slots
  // Strings added since the dictionary was last emptied: as many slots of
  // a hashSize-slot table are taken.  When all are, a string that is not
  // in the dictionary clears it.
  std::int32_t slotsOccupied = 0;
  std::int32_t freeEntry = 0;        // the next code to assign
  std::int16_t blockMode = 0;
  std::uint16_t prefixCode = 0;      // code of the string matched so far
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
};

extern LzwEncoder lzwEncoder;

// Writes the used bytes of the last, partly filled group: the end of a
// stream.  0, or -1 when the sink failed.
int flushLastGroup();

// What the present stream uses, for tests.
std::int32_t encoderHashSize();
std::int16_t encoderHashShift();
std::int32_t encoderHashCapacity();
std::int16_t encoderMaxBits();
