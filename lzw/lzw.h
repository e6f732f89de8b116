// The LZW engine: the .Z stream format of the Unix `compress` utility.
//
// Compressed bytes pass through caller-supplied routines: a ByteSource
// hands them to the decoder one at a time, or a BlockSource in blocks of
// many (the faster way: the engine then takes its bytes in blocks of its
// own size); a ByteSink takes them from the encoder one at a time.
// Uncompressed data is exchanged through caller buffers of any size.
//
// The functions below work on the engine's one default stream of each
// direction, and report failures in LzwError: they are not thread-safe,
// and one stream of each direction is processed at a time.  Their tables
// come from the library's memory services, so running out of memory ends
// in the out-of-memory stop.  A host that wants streams of its own, in
// threads or side by side, uses the Decoder and Encoder objects of
// lzw/stream.h, which need nothing but this engine (zunpak::lzw).
#pragma once
#include <cstdint>

namespace zunpak {

// The next compressed byte (0-255), or -1 at the end of the input or when
// it cannot be read.  Once it has returned -1 it must keep doing so.
using ByteSource = int (*)();

// Stores up to `count` compressed bytes at `buffer` and returns how many:
// 0 at the end of the input, -1 when it cannot be read.  Once it has
// returned 0 or -1 it must keep doing so.
using BlockSource = int (*)(std::uint8_t *buffer, int count);

// Takes one compressed byte (0-255); returns 0 when it has taken it and -1
// when it has failed.
using ByteSink = int (*)(int byte);

// The engine's error code, 0-10; set only when an operation fails.
extern std::int16_t LzwError;

// Texts for every value of LzwError.
extern const char *const lzwErrorMessages[11];

// --- Decompressor -------------------------------------------------------

// Reads the header from `source`.  0: ready to decode; -1: not a .Z
// stream; positive: the stream needs wider codes than the tables serve
// (the width they serve, at least 8), or its width is below 8 (8).  Widths
// 8 to 16 are read; at width 8 the literals are the only entries.
int openDecoder(ByteSource source);

// Opens like openDecoder, with the same results, but takes the compressed
// bytes from `source` in blocks: one byte a call for the three header
// bytes, then blocks as large as the engine's input block.
int openDecoderBlocks(BlockSource source);

// Stores up to `count` (1-32,767) decoded bytes and returns how many:
// `count` while the stream goes on, less at its end, 0 after it, -1 on an
// error (LzwError 0: no stream open, or a count below 0, which stores
// nothing and leaves the stream as it was; 5: invalid compressed data).
int readDecoded(std::uint8_t *buffer, std::int16_t count);

// The most bytes one view of the decoded bytes hands out.
constexpr std::int32_t lzwViewMost = 262144;

// Decodes like readDecoded, but copies nothing: points *bytes at up to
// `most` (1-lzwViewMost) decoded bytes in the decoder's own window and returns
// how many.  They stay as they are until the next call on the decoder.
// Fewer than `most` do not mean the end (the window is a ring): 0 does,
// at the end and after it.  -1 on an error (LzwError 0: no stream open;
// 5: invalid compressed data, with decoderStoredBeforeError() bytes at
// *bytes decoded from the codes before it).
int viewDecoded(const std::uint8_t **bytes, std::int32_t most);

// Releases the decoder's tables.
void closeDecoder();

// 1 when the input of the open stream was cut short, else 0: it ended
// inside a code, or inside a group that the writer writes whole (one ended
// by a clear code, or by a width change without block mode).  The bytes of
// the whole codes before the cut have been delivered; a stream cut exactly
// between two codes cannot be told from a shorter one.  Bits left over
// after the last code that lie in bytes all 0x00 or all 0x1A (filler added
// after the stream) are no cut.
int decoderTruncated();

// After a readDecoded call that returned -1 with LzwError 5: how many
// bytes that call stored at the start of its buffer before the invalid
// code, all of them decoded from the codes before it (0 after any other
// result).  The call does not count them; a caller that keeps every byte
// the stream holds before the damage writes them out.
int decoderStoredBeforeError();

// --- Damage -----------------------------------------------------------------
//
// The .Z format has no checksum; a damaged stream is known by what no
// writer does.  Every decode checks, without changing a byte of its
// output (decoding goes on past the place exactly as without the checks):
//  - DamageRepeatedString: a code whose first byte completes a string the
//    dictionary already holds (the previous code's string and that byte):
//    a writer sends the longest string it knows.  A run of NUL bytes is
//    the exception: an old 12-bit writer sends code 0 again inside one.
//  - DamageEarlyClear: a clear code before the dictionary is full.  One
//    place is allowed: the compressor of this engine, given more bytes
//    than it was told to expect, clears when its table for the expected
//    size is full, with 5,003, 9,001, 18,013, 35,023 or 50,021 strings
//    in the dictionary (see lzwTableFullClear).
//  - DamageSkippedBits is never reported: in block mode the width grows
//    only where a group ends (256 codes of 9 bits, 512 of 10, ...), so no
//    bits are skipped there, and writers without block mode leave in the
//    bits they skip what their earlier groups left.
//  - DamageFirstCode: the first code after the header above 255 (its bytes
//    are decoded from an empty dictionary; after a clear code such a code
//    is DamageDoubleClear or DamageInvalidCode).
//  - DamageDoubleClear: a clear code right after a clear code.
//  - DamageInvalidCode: a code above the next free entry (the readDecoded
//    call that meets it returns -1, LzwError 5).
//  - DamageTruncated: the input was cut short (see decoderTruncated).
// A code equal to the next free entry is no damage, even once the
// dictionary is full (it is the previous string and its first byte, as
// gzip -d reads it).
// Only the first place found is kept.
enum LzwDamageKind : int {
  DamageNone = 0,
  DamageRepeatedString,
  DamageEarlyClear,
  DamageSkippedBits,
  DamageFirstCode,
  DamageDoubleClear,
  DamageInvalidCode,
  DamageTruncated,
};
constexpr int kLzwDamageKinds = DamageTruncated + 1;

struct LzwDamage {
  int kind;                // an LzwDamageKind; DamageNone when nothing was found
  std::int64_t inputByte;  // offset in the compressed input, header counted, of
                           // the byte that holds the first bit of the code where
                           // it was found; for DamageTruncated that of the cut
                           // code, or the input's end in a group cut short
  std::int64_t outputByte;  // decoded bytes before that code's string
};

// True when a clear code read while the next free code is `freeEntry`
// comes where this engine's compressor clears a table for a smaller
// expected size than it was given: then it is no damage.
bool lzwTableFullClear(std::int32_t freeEntry);

// 1 when damage has been found in the open stream so far, its first place
// then in *where (which may be null); else 0 (*where DamageNone, 0, 0).
// Each open starts afresh.  Damage is found as the codes are decoded: a
// caller learns of all of it once readDecoded has returned less than its
// count or -1.
int decoderDamage(LzwDamage *where);

// A short English text for each kind, indexed by it ("" for values out of
// range): "a string the dictionary already holds is sent again", ...
const char *lzwDamageText(int kind);

// Obtains the decoder tables for `width` bits; returns the width they
// serve, or 0 when memory for them could not be had.
int allocDecoderTables(int width);

// The next code of the open stream (0-65,535), or -1 at its end.
std::int32_t nextCode();

// Reads up to `count` bytes from the decoder's source into `buffer`,
// stopping at the first -1; returns how many were stored.
int readCodeBytes(std::uint8_t *buffer, int count);

// --- Compressor ---------------------------------------------------------

// The compressor can also hand its bytes over in large blocks instead of
// one by one (see openEncoderBlocks): a BlockSink takes `count` (1 to
// 32,768) compressed bytes and returns 0 when it has taken them all, -1 (or
// any other value but 0) when it has failed.
using BlockSink = int (*)(const std::uint8_t *bytes, int count);

// Starts a stream to `sink` of about `expectedSize` bytes with codes of at
// most `width` bits (a setting a request can only lower).  Returns the
// width in force, or -1 (LzwError 1).  Every compressed byte goes to the
// sink by a call of its own, as soon as it is written; the call of
// compressBytes or finishEncoder during which the sink fails returns -1
// (LzwError 9), and a later call asks the sink again.
int openEncoder(ByteSink sink, std::int32_t expectedSize, int width);

// The same stream, byte for byte, to a block sink; the same results.  The
// compressed bytes gather in the encoder's own 32 KB block, which goes to
// the sink when the next bytes no longer fit, and whatever is left goes at
// finishEncoder.  So a failing sink is reported (-1, LzwError 9) by the
// call of compressBytes during which the block was handed over, or else
// by finishEncoder: a stream whose bytes did not all reach the sink never
// finishes with success.  Once the sink has failed, every later call for
// the stream returns -1 (LzwError 9) without asking it again; the next
// open starts afresh.  An open before finishEncoder drops the bytes the
// block still held.
int openEncoderBlocks(BlockSink sink, std::int32_t expectedSize, int width);

// Compresses `count` bytes; returns `count`, or -1 (LzwError 9) when the
// sink failed.
int compressBytes(const std::uint8_t *data, std::uint16_t count);

// Writes the last code and group (and, to a block sink, the rest of the
// block); returns the stream's compressed size, header included, or -1
// (LzwError 9).
std::int32_t finishEncoder();

// Releases the encoder's tables.
void closeEncoder();

// Code writing, used by the compressor.
int putCode(std::int32_t code);
int putBytes(const std::uint8_t *bytes, int count);

// Internals of the compressor, visible for tests.
int allocEncoderTables(int width);
void clearHashTable(std::int32_t n);
int checkRatio();

}  // namespace zunpak
