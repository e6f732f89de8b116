// The decompressor on any stream: no access outside its tables, stack or
// the caller's buffer, every call within its count, and the same bytes
// whatever the counts when the stream holds no invalid code.  The first
// input byte is the header's flags byte, the second picks the small counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzw/lzw.h"

namespace {

const std::uint8_t *streamBytes = nullptr;
std::size_t streamSize = 0;
std::size_t streamAt = 0;

int fuzzSource() { return streamAt < streamSize ? streamBytes[streamAt++] : -1; }

// Decodes the whole stream; false when a call reported invalid data.
bool decodeAll(std::string &out, int smallCount) {
  streamAt = 0;
  if (openDecoder(fuzzSource) != 0) {
    closeDecoder();
    return false;
  }
  bool clean = true;
  std::vector<std::uint8_t> buffer(32767);
  for (int calls = 0; calls < 1000000; ++calls) {
    int count = smallCount > 0 ? 1 + (calls * 7 + smallCount) % smallCount : 32767;
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    if (n > count) std::abort();
    if (n < 0) {
      clean = false;
      continue;
    }
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n < count) break;
  }
  closeDecoder();
  return clean;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> stream = {0x1F, 0x9D, data[0]};
  stream.insert(stream.end(), data + 2, data + size);
  streamBytes = stream.data();
  streamSize = stream.size();
  std::string large;
  std::string small;
  bool cleanLarge = decodeAll(large, 0);
  bool cleanSmall = decodeAll(small, 1 + data[1] % 64);
  if (cleanLarge && cleanSmall && large != small) std::abort();
  return 0;
}
