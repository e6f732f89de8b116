// The .Z stream format: header, error texts and code packing, shared by both
// directions.
#include "lzw/lzw.h"

#include <cstring>

#include "lzw/decoder_state.h"
#include "lzw/encoder_state.h"

namespace zunpak {

std::int16_t LzwError = 0;

const char *const lzwErrorMessages[11] = {
    "uninitialized zip processing",
    "not enough memory",
    "bad magic header",
    "reserved field or compression method",
    "EOF while processing header",
    "Invalid compressed data",
    "More data to process at close",
    "uncompressed size differs from recorded",
    "bad CRC",
    "write error",
    "generic/internal error",
};

// --- Reading side: readCodeBytes, nextCode ------------------------------

namespace {

// Makes up to `count` bytes of a BlockSource ready at inputAt, asking the
// source for more while fewer are there (the bytes still unread move to
// the block's start first); returns how many are ready.
int fillInput(LzwDecoder &d, int count) {
  int ready = d.inputEnd - d.inputAt;
  if (ready < count) {
    std::memmove(d.inputBlock, d.inputBlock + d.inputAt, static_cast<std::size_t>(ready));
    d.inputBase += d.inputAt;
    d.inputAt = 0;
    d.inputEnd = ready;
    while (d.inputEnd < count) {
      int room = kInputBlockBytes - d.inputEnd;
      int got = readInputBlock(d, d.inputBlock + d.inputEnd, room);
      if (got <= 0) break;
      d.inputEnd += got < room ? got : room;
    }
    ready = d.inputEnd;
  }
  return ready < count ? ready : count;
}

}  // namespace

int readCodeBytes(std::uint8_t *buffer, int count) { return readCodeBytes(lzwDecoder, buffer, count); }

int readCodeBytes(LzwDecoder &d, std::uint8_t *buffer, int count) {
  if (d.blockSource != nullptr && d.inputBlock != nullptr) {
    int ready = fillInput(d, count);
    std::memcpy(buffer, d.inputBlock + d.inputAt, static_cast<std::size_t>(ready));
    d.inputAt += ready;
    return ready;
  }
  ByteSource source = d.source;
  if (source == nullptr) return 0;
  int stored = 0;
  while (stored < count) {
    int byte = source();
    if (byte < 0) break;
    buffer[stored++] = static_cast<std::uint8_t>(byte);
  }
  return stored;
}

namespace {

// True when the bits from `fromBit` to `toBit` of `bytes` can be filler
// appended after the stream: every whole byte among them 0x00, every one
// 0x1A (XMODEM and DOS end-of-file filler) or every one 0xFF (erased EPROM
// and flash), and the bits of a first byte begun by a code either zero, as
// the writer leaves them, or that filler's.
bool bitsAreFiller(const std::uint8_t *bytes, int fromBit, int toBit) {
  static const std::uint8_t fillers[3] = {0x00, 0x1A, 0xFF};
  for (std::uint8_t filler : fillers) {
    int bit = fromBit;
    bool all = true;
    if (bit % 8 != 0 && bit < toBit) {
      int high = bytes[bit / 8] >> (bit % 8);
      all = high == 0 || high == filler >> (bit % 8);
      bit += 8 - bit % 8;
    }
    for (; all && bit < toBit; bit += 8) all = bytes[bit / 8] == filler;
    if (all) return true;
  }
  return false;
}

// The group just finished was cut when it ends early (after a clear code,
// or where the width grows without block mode) yet holds fewer bytes than
// its width: the writer writes such a group whole.
bool cutPaddedGroup(const LzwDecoder &d) {
  bool endsEarly = d.clearPending > 0 || (d.freeEntry > d.maxCode && d.blockMode == 0);
  return endsEarly && d.groupBits > 0 && d.groupBits < 8 * d.codeWidth;
}

void noteTruncated(LzwDecoder &d, std::int64_t inputByte) {
  d.truncated = 1;
  noteDamage(d, DamageTruncated, inputByte);
}

}  // namespace

// Starts the next group: applies a pending width change or reset, then
// reads codeWidth bytes.  False at the end of the input.  The input was
// cut inside a code when a group that ended only because its bytes were
// used up left 8 or more bits behind, or when a last read was too short
// for one code, unless those bits are filler; and it was cut when a group
// the writer pads ended short.  A BlockSource's group is read where it
// lies in the input block.
bool startCodeGroup(LzwDecoder &d) {
  bool usedUp = d.clearPending <= 0 && d.freeEntry <= d.maxCode;
  bool cutInCode = usedUp && d.groupBits - d.bitOffset >= 8 &&
                   !bitsAreFiller(d.group, d.bitOffset, d.groupBits);
  std::int64_t cutAt = inputByteAt(d, d.group, d.bitOffset);
  if (cutPaddedGroup(d)) noteTruncated(d, inputByteAt(d, d.group, d.groupBits));
  if (d.freeEntry > d.maxCode) {
    ++d.codeWidth;
    d.maxCode = d.codeWidth == d.maxBits ? d.maxMaxCode : (std::int32_t{1} << d.codeWidth) - 1;
  }
  if (d.clearPending > 0) {
    d.codeWidth = 9;
    d.maxCode = 511;
    d.clearPending = 0;
  }
  int stored;
  if (d.blockSource != nullptr) {
    stored = fillInput(d, d.codeWidth);
    d.group = d.inputBlock + d.inputAt;
    d.inputAt += stored;
  } else {
    d.inputBase += d.groupBits / 8;
    stored = readCodeBytes(d, d.codeBuffer, d.codeWidth);
    d.group = d.codeBuffer;
  }
  if (stored * 8 < d.codeWidth) {
    if (cutInCode)
      noteTruncated(d, cutAt);
    else if (stored > 0 && !bitsAreFiller(d.group, 0, 8 * stored))
      noteTruncated(d, inputByteAt(d, d.group, 0));
    d.bitLimit = 0;
    d.groupBits = 0;
    return false;
  }
  d.bitOffset = 0;
  d.groupBits = static_cast<std::int16_t>(8 * stored);
  d.bitLimit = static_cast<std::int16_t>(8 * stored - (d.codeWidth - 1));
  return true;
}

std::int32_t nextCode() { return nextCode(lzwDecoder); }

std::int32_t nextCode(LzwDecoder &d) {
  if (d.clearPending > 0 || d.bitOffset >= d.bitLimit || d.freeEntry > d.maxCode) {
    if (!startCodeGroup(d)) return -1;
  }
  return codeAtOffset(d);
}

// --- Writing side: putCode, putBytes ------------------------------------

namespace {

// The group ends after this code: the width grows, or returns to 9 after a
// clear code.
void nextGroupWidth(LzwEncoder &e) {
  if (e.clearPending != 0) {
    e.codeWidth = 9;
    e.maxCode = 511;
    e.clearPending = 0;
    return;
  }
  ++e.codeWidth;
  e.maxCode = e.codeWidth == e.maxBits ? e.maxMaxCode : (std::int32_t{1} << e.codeWidth) - 1;
}

}  // namespace

int putCode(LzwEncoder &e, std::int32_t code) {
  storeCodeBits(e, static_cast<std::uint32_t>(code));
  e.bitOffset = static_cast<std::int16_t>(e.bitOffset + e.codeWidth);
  if (e.bitOffset == 8 * e.codeWidth && putBytes(e, e.outBuffer, e.codeWidth) < 0) return -1;
  if (e.freeEntry > e.maxCode || e.clearPending > 0) {
    // A cut group still goes out whole, padding included.
    if (e.bitOffset > 0 && putBytes(e, e.outBuffer, e.codeWidth) < 0) return -1;
    nextGroupWidth(e);
  }
  return 0;
}

int putCode(std::int32_t code) { return putCode(lzwEncoder, code); }

int handOverBlock(LzwEncoder &e) {
  if (e.blockFailed != 0) return -1;
  int count = e.blockFill;
  e.blockFill = 0;
  if (count == 0) return 0;
  int answer = e.userSink != nullptr
                   ? e.userSink(e.sinkUser, e.block, static_cast<std::size_t>(count))
                   : e.blockSink(e.block, count);
  if (answer != 0) {
    e.blockFailed = 1;
    return -1;
  }
  return 0;
}

namespace {

// putBytes to a block sink: the bytes join the block, which is handed over
// first when they do not fit (so a group is never split between blocks).
int appendToBlock(LzwEncoder &e, const std::uint8_t *bytes, int count) {
  if (e.blockFailed != 0) return -1;
  while (count > 0) {
    if (count > encoderBlockBytes - e.blockFill && handOverBlock(e) < 0) return -1;
    int room = encoderBlockBytes - e.blockFill;
    int n = count < room ? count : room;
    std::memcpy(e.block + e.blockFill, bytes, static_cast<std::size_t>(n));
    e.blockFill += n;
    bytes += n;
    count -= n;
  }
  return 0;
}

}  // namespace

int putBytes(LzwEncoder &e, const std::uint8_t *bytes, int count) {
  e.bitOffset = 0;
  e.bytesOut += static_cast<std::uint32_t>(count);
  e.streamBytes += static_cast<std::uint32_t>(count);
  if (hasBlockSink(e)) return appendToBlock(e, bytes, count);
  ByteSink sink = e.sink;
  for (int k = 0; k < count; ++k) {
    if (sink(bytes[k]) == -1) return -1;
  }
  return 0;
}

int putBytes(const std::uint8_t *bytes, int count) { return putBytes(lzwEncoder, bytes, count); }

int flushLastGroup(LzwEncoder &e) { return putBytes(e, e.outBuffer, (e.bitOffset + 7) / 8); }

// The compressor's table sizes for announced sizes below the largest: a
// stream that brings more strings than its table holds is cleared when
// the table is full (lzw/encoder.cpp), 257 codes past those strings.
bool lzwTableFullClear(std::int32_t freeEntry) {
  for (std::int32_t slots : {5003, 9001, 18013, 35023, 50021})
    if (freeEntry == 257 + slots) return true;
  return false;
}

}  // namespace zunpak
