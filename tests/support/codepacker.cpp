/*
 * Packs codes of 9 bits and up, low bit first, into groups of eight codes, and puts the three
 * header bytes in front. packCodes keeps a count of table entries beside the packer: the count
 * decides when codes widen, and the packer closes its group before each change of width.
 */
#include "support/codepacker.h"

namespace {

struct Packer {
  std::string out;
  std::uint8_t group[16] = {};
  int bitOffset = 0;
  int width = 9;
  std::int32_t maxCode = 511;
  std::int32_t maxBits = 16;
  std::int32_t maxMaxCode = 65536;

  // The group is not cleared, so its old bits become the padding of a later short group.
  void flush(int bytes) {
    out.append(reinterpret_cast<const char *>(group), static_cast<std::size_t>(bytes));
    bitOffset = 0;
  }
  void put(std::int32_t code) {
    for (int i = 0; i < width; ++i, ++bitOffset) {
      std::uint8_t bit = static_cast<std::uint8_t>(1u << (bitOffset % 8));
      if ((code >> i) & 1) group[bitOffset / 8] |= bit;
      else group[bitOffset / 8] &= static_cast<std::uint8_t>(~bit);
    }
    if (bitOffset == 8 * width) flush(width);
  }
  void endGroup() {
    if (bitOffset > 0) flush(width);
  }
  void grow() {
    endGroup();
    ++width;
    // At full width the limit is one higher, so a full table asks for no further growth.
    maxCode = width == maxBits ? maxMaxCode : (std::int32_t{1} << width) - 1;
  }
};

}  // namespace

std::string packCodes(int flags, const std::vector<std::int32_t> &codes) {
  Packer p;
  p.maxBits = flags & 0x1F;
  p.maxMaxCode = std::int32_t{1} << p.maxBits;
  bool blockMode = (flags & 0x80) != 0;
  std::int32_t freeEntry = blockMode ? 257 : 256;
  bool first = true;
  bool afterClear = false;
  for (std::int32_t code : codes) {
    if (freeEntry > p.maxCode) p.grow();
    p.put(code);
    if (blockMode && code == 256 && !first && !afterClear) {
      p.endGroup();
      p.width = 9;
      p.maxCode = 511;
      // One below the starting 257, since the next code counts up again.
      freeEntry = 256;
      afterClear = true;
      continue;
    }
    if (!first && freeEntry < p.maxMaxCode) ++freeEntry;
    first = false;
    afterClear = false;
  }
  std::string stream = {'\x1F', '\x9D', static_cast<char>(flags)};
  // With 18 bits used, the third byte keeps its low 2 bits and 3 bytes go out.
  if (p.bitOffset % 8 != 0)
    p.group[p.bitOffset / 8] &= static_cast<std::uint8_t>((1u << (p.bitOffset % 8)) - 1);
  p.flush((p.bitOffset + 7) / 8);
  return stream + p.out;
}

std::vector<std::int32_t> runOfA(int length) {
  std::vector<std::int32_t> codes;
  for (int i = 0; i < length; ++i) codes.push_back(i == 0 ? 97 : 256 + i);
  return codes;
}

std::string runOfAText(int length) {
  return std::string(static_cast<std::size_t>(length) * (length + 1) / 2, 'a');
}
