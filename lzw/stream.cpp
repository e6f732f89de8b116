// Decoder and Encoder objects: each owns a record of the engine's own,
// with table memory from the standard heap.
#include "lzw/stream.h"

#include <cstdlib>
#include <cstring>

#include "lzw/decoder_state.h"

namespace zunpak {

namespace {

// Gives null when memory runs out, which lets open return the failure as a result; the record gets
// this function as its table source.
void *heapTableBlock(std::size_t size, bool zeroed) {
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

// The decoder takes at most this many bytes a call.
constexpr std::size_t kDecodeChunk = 32767;

// Never called: marks a record whose blocks come through its reader.
int noBlockSource(std::uint8_t *, int) { return -1; }

}  // namespace

// --- Decoder ---------------------------------------------------------------------

Decoder::Decoder() : record_(nullptr) {}

// close comes first because it reaches the tables through the record. Both steps accept the null
// record of a decoder that was never opened.
Decoder::~Decoder() {
  close();
  std::free(record_);
}

int Decoder::open(StreamReader reader, void *user) {
  error_ = 0;
  stored_ = 0;
  // Later opens reuse the record, so only the first gets it zeroed; after a failed allocation it
  // is still null and the next open tries again.
  if (record_ == nullptr) record_ = static_cast<LzwDecoder *>(std::calloc(1, sizeof(LzwDecoder)));
  if (record_ == nullptr) {
    error_ = 1;
    return 8;
  }
  LzwDecoder &d = *record_;
  d.source = nullptr;
  d.blockSource = noBlockSource;
  d.reader = reader;
  d.readerUser = user;
  d.tableSource = heapTableBlock;
  int opened = openDecoderRecord(d);
  // A width the tables serve that still gave a positive result: no memory.
  if (opened > 0 && d.maxBits >= 8 && d.maxBits <= 16) error_ = 1;
  return opened;
}

std::ptrdiff_t Decoder::read(std::uint8_t *buffer, std::size_t count) {
  stored_ = 0;
  if (record_ == nullptr) {
    error_ = 0;
    return -1;
  }
  std::size_t done = 0;
  while (done < count) {
    std::size_t left = count - done;
    // A request for 65,536 bytes goes down as 32,767, 32,767 and 2.
    auto room = static_cast<std::uint32_t>(left < kDecodeChunk ? left : kDecodeChunk);
    int error = 0;
    int n = readDecodedFrom(*record_, buffer + done, room, &error);
    if (n < 0) {
      error_ = error;
      // Chunks finished earlier in this call count too: an error after 100 bytes of the second
      // chunk gives 32,767 + 100 = 32,867.
      stored_ = done + static_cast<std::size_t>(record_->storedBeforeError);
      return -1;
    }
    done += static_cast<std::size_t>(n);
    // A chunk that comes back short, or empty, marks the end of the stream.
    if (static_cast<std::uint32_t>(n) < room) break;
  }
  return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t Decoder::view(const std::uint8_t **bytes, std::size_t most) {
  stored_ = 0;
  if (record_ == nullptr) {
    error_ = 0;
    return -1;
  }
  int error = 0;
  auto room = static_cast<std::uint32_t>(most < kViewMost ? most : kViewMost);
  // One call only, with no loop as in read: a second call would end the validity of the bytes the
  // first pointed at.
  int n = viewDecodedFrom(*record_, bytes, room, &error);
  if (n < 0) {
    error_ = error;
    stored_ = static_cast<std::size_t>(record_->storedBeforeError);
    return -1;
  }
  return n;
}

int Decoder::error() const { return error_; }

std::size_t Decoder::storedBeforeError() const { return stored_; }

bool Decoder::truncated() const { return record_ != nullptr && record_->truncated != 0; }

bool Decoder::damaged(LzwDamage *where) const {
  LzwDamage none = {DamageNone, 0, 0};
  const LzwDamage &damage = record_ != nullptr ? record_->damage : none;
  if (where != nullptr) *where = damage;
  return damage.kind != DamageNone;
}

void Decoder::close() {
  // The record itself stays allocated for the next open.
  if (record_ != nullptr) closeDecoderRecord(*record_);
}

// --- One-shot calls ------------------------------------------------------------

namespace {

struct MemoryInput {
  const std::uint8_t *at;
  std::size_t left;
};

// Goes on returning 0 once nothing is left, as a StreamReader must. The memcpy is skipped at 0, so
// a null input of size 0 never reaches it.
std::ptrdiff_t readMemory(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *in = static_cast<MemoryInput *>(user);
  std::size_t n = in->left < count ? in->left : count;
  if (n > 0) std::memcpy(buffer, in->at, n);
  in->at += n;
  in->left -= n;
  return static_cast<std::ptrdiff_t>(n);
}

// Memory is tested before size because both cases come with a positive open result. A .Z header
// has three bytes, so a smaller input ended inside it.
int refusedHeader(const Decoder &decoder, int opened, std::size_t size) {
  if (opened < 0) return 2;
  if (decoder.error() == 1) return 1;
  return size < 3 ? 4 : 3;
}

}  // namespace

int decompress(const std::uint8_t *in, std::size_t size, std::vector<std::uint8_t> &out) {
  out.clear();
  MemoryInput input = {in, size};
  Decoder decoder;
  int opened = decoder.open(readMemory, &input);
  if (opened != 0) return refusedHeader(decoder, opened, size);
  constexpr std::size_t kStep = 65536;
  for (;;) {
    std::size_t at = out.size();
    // Each round grows the vector by a full step and then trims it to what arrived: 70,000 bytes
    // take reads of 65,536 and 4,464. Exactly 65,536 bytes need a second read, which gives 0.
    out.resize(at + kStep);
    std::ptrdiff_t n = decoder.read(out.data() + at, kStep);
    if (n < 0) {
      out.resize(at + decoder.storedBeforeError());
      return decoder.error() == 0 ? 5 : decoder.error();
    }
    out.resize(at + static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < kStep) break;
  }
  return decoder.truncated() || decoder.damaged(nullptr) ? 5 : 0;
}

}  // namespace zunpak
