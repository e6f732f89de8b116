// The Encoder objects of lzw/stream.h and the one-shot compress, each on a
// compressor record of its own.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "lzw/encoder_state.h"
#include "lzw/stream.h"

namespace zunpak {

namespace {

void *zeroedBlock(std::size_t bytes) { return std::calloc(1, bytes); }

// The engine takes a 32-bit expected size; unknown sizes count as the
// largest, as zpack counts a pipe.
std::int32_t expectedForEngine(std::int64_t size) {
  if (size < 0 || size > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(size);
}

}  // namespace

EncoderTableSource encoderObjectTables = zeroedBlock;

// The record is obtained by calloc and built in place, not by operator new,
// so that a lack of memory is an error like any other.
Encoder::Encoder() : record_(nullptr) {
  void *memory = std::calloc(1, sizeof(LzwEncoder));
  if (memory == nullptr) {
    error_ = 1;
    return;
  }
  record_ = new (memory) LzwEncoder;
  record_->tableSource = encoderObjectTables;
}

Encoder::~Encoder() {
  if (record_ == nullptr) return;
  closeEncoder(*record_);
  record_->~LzwEncoder();
  std::free(record_);
}

// Each open takes its own width: tables made for a narrower one are
// replaced, wider ones serve (a table larger than the width needs never
// changes the stream).
int Encoder::open(StreamWriter writer, void *user, std::int64_t expectedSize, int maxBits) {
  if (record_ == nullptr) return -1;
  LzwEncoder &e = *record_;
  e.streamOpen = 0;
  int request = maxBits > 16 ? 16 : maxBits;
  if (e.tablesBits != 0 && request > e.tablesBits) close();
  e.maxBits = 16;
  e.error = 0;
  int width = openEncoderBlocks(e, writer, user, expectedForEngine(expectedSize), request);
  if (width < 0) return -1;
  if (e.tablesBits == 0) e.tablesBits = static_cast<std::int16_t>(width < 9 ? 9 : width);
  e.streamOpen = 1;
  return width;
}

int Encoder::write(const std::uint8_t *data, std::size_t count) {
  if (record_ == nullptr || record_->streamOpen == 0) return -1;
  return compressBytes(*record_, data, count);
}

std::int64_t Encoder::finish() {
  if (record_ == nullptr || record_->streamOpen == 0) return -1;
  record_->streamOpen = 0;
  if (finishEncoder(*record_) < 0) return -1;
  return static_cast<std::int64_t>(record_->streamBytes);
}

int Encoder::error() const { return record_ == nullptr ? error_ : record_->error; }

void Encoder::close() {
  if (record_ == nullptr) return;
  closeEncoder(*record_);
  record_->tablesBits = 0;
  record_->streamOpen = 0;
}

namespace {

// The one-shot call's writer: the bytes join the vector.
int appendToVector(void *user, const std::uint8_t *bytes, std::size_t count) {
  auto &out = *static_cast<std::vector<std::uint8_t> *>(user);
  try {
    out.insert(out.end(), bytes, bytes + count);
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace

int compress(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out,
             int maxBits) {
  out.clear();
  Encoder encoder;
  if (encoder.open(appendToVector, &out, static_cast<std::int64_t>(size), maxBits) < 0 ||
      encoder.write(in, size) < 0 || encoder.finish() < 0) {
    return encoder.error() != 0 ? encoder.error() : 10;
  }
  return 0;
}

}  // namespace zunpak
