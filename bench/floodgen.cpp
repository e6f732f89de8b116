// floodgen: inputs for the compressor's hash-flooding check in bench/run.sh.
//
//   floodgen attack|control BYTES [SEED] > file
//
// Both are random sequences of two-byte blocks drawn from eight.  In the
// attack the blocks are (i, 255 - 33 i), i = 0 to 7: each adds the same
// amount to a hash h = h x 33 + byte, so every string of k whole blocks
// that starts on a block boundary has one and the same such hash, and a
// table whose home slot follows that hash puts them all in one place.  The
// control has the same structure with blocks (i, 255 - 32 i), whose sums
// differ.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 3 || (std::strcmp(argv[1], "attack") != 0 && std::strcmp(argv[1], "control") != 0)) {
    std::fputs("usage: floodgen attack|control BYTES [SEED] > file\n", stderr);
    return 2;
  }
  const int step = std::strcmp(argv[1], "attack") == 0 ? 33 : 32;
  const long bytes = std::atol(argv[2]);
  std::uint64_t state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20;
  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(bytes) + 1);
  while (static_cast<long>(out.size()) < bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // one LCG step
    int i = static_cast<int>(state >> 61);                         // 0 to 7
    out.push_back(static_cast<unsigned char>(i));
    out.push_back(static_cast<unsigned char>(255 - step * i));
  }
  out.resize(static_cast<std::size_t>(bytes));
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
