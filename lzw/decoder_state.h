// The decoder record, shared by the decompressor (decoder.cpp) and the code
// reader (format.cpp).  Internal to the engine: callers use lzw/lzw.h.
//
// Tables are held in blocks of 8,192 entries: entry e lives in block
// e >> 13 at position e & 8191.  The decode stack is filled from its end
// downward, so the bytes still to be delivered always lie in stream order
// at decodeStack[stackTop] .. decodeStack[stackSize - 1].
#pragma once
#include <cstdint>

#include "lzw/lzw.h"

constexpr int kTableBlockShift = 13;
constexpr std::int32_t kTableBlockEntries = 1 << kTableBlockShift;  // 8,192
constexpr std::int32_t kTableBlockMask = kTableBlockEntries - 1;
constexpr int kSuffixBlocks = 8;  // 65,536 one-byte entries
constexpr int kPrefixBlocks = 9;  // 69,001 two-byte entries
constexpr int kCodeBufferSize = 16;

struct LzwDecoder {
  ByteSource source;
  std::int16_t maxBits;
  std::int16_t blockMode;
  std::int32_t maxMaxCode;
  std::int16_t maxBitsSupported;
  std::int32_t freeEntry;
  std::int32_t oldCode;
  std::int32_t inCode;
  std::uint16_t firstChar;
  std::uint16_t started;

  // Room for the longest string that the tables' width allows.
  std::uint8_t *decodeStack;
  std::uint16_t stackSize;
  std::uint16_t stackTop;  // stackSize when the stack is empty

  std::uint16_t *prefixBlocks[kPrefixBlocks];
  std::uint8_t *suffixBlocks[kSuffixBlocks];

  // Code reading.  The bytes past kCodeBufferSize are never part of a
  // group; they let a code be taken with one three-byte load.
  std::uint8_t codeBuffer[kCodeBufferSize + 4];
  std::int16_t bitOffset;
  std::int16_t bitLimit;
  std::int16_t groupBits;  // 8 x the bytes of the current group
  std::int16_t codeWidth;
  std::int32_t maxCode;
  std::int16_t clearPending;

  // The input ended inside a code: its bytes were not enough for a whole
  // one, or 8 or more bits of a cut code were left over.
  std::int16_t truncated;
};

extern LzwDecoder lzwDecoder;
