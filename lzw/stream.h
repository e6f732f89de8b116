// The engine for host programs: one object per stream, any number at once.
//
// A Decoder restores one .Z stream, an Encoder writes one; each holds all
// of its state and its own tables, so objects in different threads never
// meet, and two streams may be interleaved in one thread.  Compressed
// bytes pass through callbacks that carry the host's `user` pointer;
// uncompressed bytes through the host's buffers of any size.  Nothing here
// ends the program: every failure, a failed allocation included, is a
// result.  The byte streams and results are those of the engine's default
// stream in lzw.h, which is built on the same code.
//
// This part of the engine needs nothing of the rest of the library: link
// zunpak::lzw.  One object is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzw.h"

namespace zunpak {

// Stores up to `count` compressed bytes at `buffer`; returns how many, 0 at
// the end of the input, -1 when it cannot be read.  Once it has returned 0
// or -1 it must keep doing so.
using StreamReader = std::ptrdiff_t (*)(void *user, std::uint8_t *buffer, std::size_t count);

// Takes `count` compressed bytes; returns 0 when it has taken them all, any
// other value when it has failed.
using StreamWriter = int (*)(void *user, const std::uint8_t *bytes, std::size_t count);

struct LzwDecoder;
struct LzwEncoder;

class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // Reads the header through `reader`.  0: ready; -1: not a .Z stream;
  // positive: the stream needs wider codes than 16 bits or narrower than 8
  // (the nearest width served), or its tables could not be obtained (then
  // error() is 1).  A new open forgets the stream before.
  int open(StreamReader reader, void *user);

  // Stores up to `count` restored bytes at `buffer`: returns `count` while
  // the stream goes on, less at its end, 0 after it, -1 on an error
  // (error(): 0 no stream open, 5 invalid compressed data).  After -1 with
  // error 5, storedBeforeError() bytes at the start of the buffer hold what
  // the codes before the invalid one gave.
  std::ptrdiff_t read(std::uint8_t *buffer, std::size_t count);

  // Like read, but copies nothing: points *bytes at up to `most` (1 to
  // lzwViewMost, 262,144) restored bytes inside the decoder, which stay as they are
  // until the next call on it.  Fewer than `most` do not mean the end: 0
  // does.  -1 on an error, as read (storedBeforeError() bytes at *bytes).
  std::ptrdiff_t view(const std::uint8_t **bytes, std::size_t most);

  int error() const;
  std::size_t storedBeforeError() const;
  // True when the input was cut short (see decoderTruncated in lzw.h).
  bool truncated() const;
  // True when the stream shows damage (see decoderDamage in lzw.h); the
  // first place found goes to *where when it is not null.
  bool damaged(LzwDamage *where) const;

  // Releases the tables (the destructor does so too).
  void close();

 private:
  LzwDecoder *record_;
  int error_ = 0;
  std::size_t stored_ = 0;
};

class Encoder {
 public:
  Encoder();
  ~Encoder();
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;

  // Starts a stream of about `expectedSize` bytes (used to size the
  // tables; -1 when unknown) with codes of at most `maxBits` bits (9-16;
  // a request above 16 gives 16).  Returns the width in force, or -1
  // (error() 1: the tables could not be obtained).
  int open(StreamWriter writer, void *user, std::int64_t expectedSize, int maxBits = 16);

  // Compresses `count` bytes; returns 0, or -1 (error() 9) when the writer
  // failed.  Bytes reach the writer in blocks of up to 32 KB.
  int write(const std::uint8_t *data, std::size_t count);

  // Ends the stream: returns its compressed size, header included, or -1
  // (error() 9).
  std::int64_t finish();

  int error() const;
  void close();

 private:
  LzwEncoder *record_;
  int error_ = 0;
};

// One-shot calls on buffers, with the bytes of the streaming calls.  `out`
// is replaced.  decompress returns 0 only for a whole stream that shows no
// damage; otherwise the engine's error code: 1 no memory, 2 not a .Z
// stream, 3 a code width not served (above 16 or below 8), 4 the header
// ends after its magic bytes, 5 invalid compressed data, a stream cut short
// or one that shows damage (`out` then holds every byte restored, those
// gzip -d gives).  compress returns 0, or 1 when memory ran out.
int decompress(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out);
int compress(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
             int maxBits = 16);

}  // namespace zunpak
