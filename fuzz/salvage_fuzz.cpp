// The salvage engine on any bytes, read in blocks of a drawn size.  The
// input is
//
//   n (1 byte: reads give at most 1 + n x 37 bytes), then the stream
//
// Checked: the result is one of the engine's; the pieces come in order,
// tile the output without gaps and lie inside the input; every place of
// damage restarts after the header or not at all; and the output is no
// longer than the codes the input holds can give.  Each piece decodes at
// most one code per 9 bits of the input, and a code's string is at most
// one byte longer than the entries defined before it, and at most 65,537
// bytes; a byte of the input is read again only by the piece after a
// restart, so the pieces together decode each code at most
// (places of damage + 1) times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lzw/salvage.h"

namespace {

struct FuzzIo {
  const std::uint8_t *bytes;
  std::size_t size;
  std::size_t at;
  std::size_t readLimit;
  std::int64_t written;
  std::int64_t nextPiece;  // output byte where the next piece must start
  int pieces;
  int damages;
};

std::int64_t readFuzz(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *f = static_cast<FuzzIo *>(user);
  if (count == 0) std::abort();
  std::size_t n = f->size - f->at;
  if (n > count) n = count;
  if (n > f->readLimit) n = f->readLimit;
  std::memcpy(buffer, f->bytes + f->at, n);
  f->at += n;
  return static_cast<std::int64_t>(n);
}

int writeFuzz(void *user, const std::uint8_t *, std::size_t count) {
  static_cast<FuzzIo *>(user)->written += static_cast<std::int64_t>(count);
  return 0;
}

void checkPiece(void *user, const zunpak::SalvagePiece &p) {
  auto *f = static_cast<FuzzIo *>(user);
  auto size = static_cast<std::int64_t>(f->size);
  if (p.number != ++f->pieces) std::abort();
  if (p.outputStart != f->nextPiece || p.outputEnd <= p.outputStart) std::abort();
  if (p.inputStart < 3 || p.inputEnd < p.inputStart || p.inputEnd > size) std::abort();
  f->nextPiece = p.outputEnd;
}

void checkDamage(void *user, const zunpak::SalvageDamage &d) {
  auto *f = static_cast<FuzzIo *>(user);
  ++f->damages;
  if (d.restartByte != -1 && (d.restartByte < 3 || d.restartByte > static_cast<std::int64_t>(f->size)))
    std::abort();
  if (d.inputByte < 0 || d.inputByte > static_cast<std::int64_t>(f->size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  FuzzIo f = {data + 1, size - 1, 0, 1 + std::size_t{data[0]} * 37, 0, 0, 0, 0};
  zunpak::SalvageIo io = {readFuzz, writeFuzz, checkPiece, checkDamage, &f};
  zunpak::SalvageSummary summary = {};
  int result = zunpak::salvageStream(io, &summary);
  if (result < zunpak::SalvageNoMemory || result > zunpak::SalvageDamaged) std::abort();
  if (result == zunpak::SalvageNotCompressed || result == zunpak::SalvageNoMemory) {
    if (f.written != 0) std::abort();
    return 0;
  }
  if (summary.outputBytes != f.written || summary.pieces != f.pieces || summary.damages != f.damages)
    std::abort();
  if (f.nextPiece != f.written || summary.exactBytes > f.written) std::abort();
  if ((result == zunpak::SalvageWhole) != (f.damages == 0)) std::abort();
  auto codes = static_cast<std::int64_t>(f.size * 8 / 9 + 1);
  std::int64_t longest = codes + 1 < 65537 ? codes + 1 : 65537;
  if (f.written > (f.damages + 1) * codes * longest) std::abort();
  return 0;
}
