// The decoder record, shared by the decompressor (decoder.cpp) and the code
// reader (format.cpp).  Internal to the engine: callers use lzw/lzw.h.
//
// Tables are held in blocks of 8,192 entries: entry e lives in block
// e >> 13 at position e & 8191.  The decode stack is filled from its end
// downward, so the bytes still to be delivered always lie in stream order
// at decodeStack[stackTop] .. decodeStack[stackSize - 1]; 8 spare bytes
// follow it.
//
// Beside the dictionary proper (prefixTable, suffixTable) the decoder keeps
// each defined code's string in a form it can copy 8 bytes at a time: its
// length, the last 1-8 bytes (the string cut into 8-byte pieces from its
// start), and the code whose string is everything before those bytes.  A
// stream that does what no compressor does (a first code above 255, code
// 256 right after a clear) is decoded from the dictionary alone.
#pragma once
#include <cstdint>

#include "lzw/lzw.h"

constexpr int kTableBlockShift = 13;
constexpr std::int32_t kTableBlockEntries = 1 << kTableBlockShift;  // 8,192
constexpr std::int32_t kTableBlockMask = kTableBlockEntries - 1;
constexpr int kSuffixBlocks = 8;  // 65,536 one-byte entries
constexpr int kPrefixBlocks = 9;  // 69,001 two-byte entries
constexpr int kPieceWords = 3;    // words of the piece table for each code
constexpr int kPieceBlocks = kSuffixBlocks * kPieceWords;  // 196,608 four-byte words
constexpr int kCodeBufferSize = 16;
constexpr int kStackSpare = 8;

// A string in pieces: its length, its last piece (bytes past the piece's
// end are 0), and the code whose string is everything before that piece.
struct LzwPieces {
  std::uint32_t length;
  std::uint32_t head;
  std::uint64_t tail;  // byte i of the piece in bits 8i to 8i + 7
};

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

  // The strings in 8-byte pieces, valid for the codes defined since the
  // last open or clear; 0 in byDictionary means they are in use.  A table
  // of 4-byte words, three for each code side by side, so that one code's
  // pieces mostly share a cache line: word 3c is code c's length | the
  // code before its tail << 16, words 3c + 1 and 3c + 2 its tail bytes 0-3
  // and 4-7.
  std::uint32_t *pieceBlocks[kPieceBlocks];
  std::int16_t byDictionary;
  std::int16_t previousOnStack;  // oldCode's string is the last one put on the stack
  LzwPieces oldPieces;  // of oldCode
  LzwPieces inPieces;   // of inCode, once it is defined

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

// Starts the next group of codes (a width change or a reset to 9 bits
// first, as pending); false at the end of the input.  Used by nextCode.
bool startCodeGroup(LzwDecoder &d);

// The code at bitOffset of the current group.  Codes are at most 16 bits
// wide, so three bytes from the one holding the code's low bit cover it;
// the group lies least significant bit first.
inline std::int32_t codeAtOffset(LzwDecoder &d) {
  int offset = d.bitOffset;
  const std::uint8_t *p = d.codeBuffer + (offset >> 3);
  std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  d.bitOffset = static_cast<std::int16_t>(offset + d.codeWidth);
  return static_cast<std::int32_t>((bits >> (offset & 7)) & ((std::uint32_t{1} << d.codeWidth) - 1));
}

// nextCode, with the common case (the group goes on) done in line.
inline std::int32_t takeCode(LzwDecoder &d) {
  if (d.bitOffset < d.bitLimit && d.clearPending <= 0 && d.freeEntry <= d.maxCode)
    return codeAtOffset(d);
  return nextCode();
}
