// The compressor's record, inside the engine: shared by the compressor
// (lzw/encoder.cpp) and the code writer of the stream format
// (lzw/format.cpp), plus a few read-only accessors that let tests see how
// the present stream's tables are laid out.  Not for callers of the engine.
#pragma once
#include <cstdint>

#include "lzw/lzw.h"

// The hash and code tables are split into blocks of this many entries:
// entry e lives in block e / encoderBlockEntries at e % encoderBlockEntries.
constexpr std::int32_t encoderBlockEntries = 8192;
constexpr int encoderBlockShift = 13;
constexpr int encoderMaxBlocks = 9;  // 69,001 slots at most

struct LzwEncoder {
  ByteSink sink = nullptr;
  std::int16_t maxBits = 16;         // lasts from stream to stream
  std::int32_t maxMaxCode = 0;       // 2^maxBits
  std::int32_t hashCapacity = 0;     // slots the tables were obtained for
  std::int32_t hashSize = 0;         // slots used by the present stream
  std::int16_t hashShift = 0;
  std::int32_t *hashBlocks[encoderMaxBlocks] = {};   // keys, -1 = empty
  std::uint16_t *codeBlocks[encoderMaxBlocks] = {};  // code of each key
  std::int32_t freeEntry = 0;        // the next code to assign
  std::int32_t entryLimit = 0;       // freeEntry at which this stream's table is full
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
