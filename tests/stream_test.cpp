// The engine's objects for hosts: Decoder and Encoder, one per stream, and
// the one-shot calls.  Each gives the bytes and results of the default
// stream; objects in two threads, or interleaved in one, never meet; a
// failed allocation is a result.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lzw/lzw.h"
#include "lzw/stream.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes fixture(const std::string &name) { return bytesOf(readFile(fixturePath("lzw/" + name))); }

// A source of compressed bytes for a Decoder: a buffer handed out in
// pieces of `step` bytes.
struct Pieces {
  const Bytes *bytes;
  std::size_t at = 0;
  std::size_t step;
};

std::ptrdiff_t readPieces(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *p = static_cast<Pieces *>(user);
  std::size_t n = p->bytes->size() - p->at;
  if (n > count) n = count;
  if (n > p->step) n = p->step;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = (*p->bytes)[p->at + i];
  p->at += n;
  return static_cast<std::ptrdiff_t>(n);
}

// Restores `stream` through a Decoder, `count` bytes a read.
Bytes restore(const Bytes &stream, std::size_t count, std::size_t step = 4096) {
  Pieces pieces{&stream, 0, step};
  Decoder decoder;
  EXPECT_EQ(decoder.open(readPieces, &pieces), 0);
  Bytes out;
  Bytes buffer(count);
  for (;;) {
    std::ptrdiff_t n = decoder.read(buffer.data(), count);
    EXPECT_GE(n, 0) << decoder.error();
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    if (static_cast<std::size_t>(n) < count) break;
  }
  return out;
}

TEST(StreamDecoder, RestoresWhateverTheReadAndPieceSizes) {
  const Bytes words = fixture("words.txt");
  for (const char *name : {"words.b9.Z", "words.b12.Z", "words.b16.Z", "words.nonblock16.Z"}) {
    SCOPED_TRACE(name);
    const Bytes stream = fixture(name);
    for (std::size_t count : {std::size_t{1}, std::size_t{777}, std::size_t{32767},
                              std::size_t{32768}, std::size_t{1} << 20}) {
      EXPECT_EQ(restore(stream, count, count % 5000 + 1), words) << count;
    }
  }
}

// Restores `stream` through a Decoder's views of at most `most` bytes.
Bytes restoreByViews(const Bytes &stream, std::size_t most) {
  Pieces pieces{&stream, 0, 4096};
  Decoder decoder;
  EXPECT_EQ(decoder.open(readPieces, &pieces), 0);
  Bytes out;
  for (;;) {
    const std::uint8_t *bytes = nullptr;
    std::ptrdiff_t n = decoder.view(&bytes, most);
    EXPECT_GE(n, 0) << decoder.error();
    if (n <= 0) break;
    EXPECT_LE(static_cast<std::size_t>(n), most);
    out.insert(out.end(), bytes, bytes + n);
  }
  return out;
}

TEST(StreamDecoder, ViewsGiveWhatReadsGive) {
  const Bytes words = fixture("words.txt");
  for (const char *name : {"words.b9.Z", "words.b16.Z", "words.nonblock16.Z"}) {
    SCOPED_TRACE(name);
    for (std::size_t most : {std::size_t{1}, std::size_t{5000}, std::size_t{262144}})
      EXPECT_EQ(restoreByViews(fixture(name), most), words) << most;
  }
  Decoder unopened;
  const std::uint8_t *bytes = nullptr;
  EXPECT_EQ(unopened.view(&bytes, 10), -1);
  EXPECT_EQ(unopened.error(), 0);
}

TEST(StreamDecoder, OneShotCallsGiveTheBytesAndTheErrors) {
  Bytes out;
  EXPECT_EQ(decompress(fixture("mixed.b16.Z").data(), fixture("mixed.b16.Z").size(), out), 0);
  EXPECT_EQ(out, fixture("mixed.bin"));

  struct Case {
    Bytes stream;
    int result;
    std::string restored;
  };
  const std::vector<Case> cases = {
      {{0x1F, 0x8B, 0x08}, 2, ""},                                   // gzip, not .Z
      {{0x1F, 0x9D}, 4, ""},                                         // header cut
      {{0x1F, 0x9D, 0x91}, 3, ""},                                   // 17-bit codes
      {{0x1F, 0x9D, 0x90}, 0, ""},                                   // header alone
      {{0x1F, 0x9D, 0x90, 0x61, 0x02, 0x02}, 0, "aaa"},              // "aaa"
      {{0x1F, 0x9D, 0x90, 0x61, 0x06, 0x02}, 5, "a"},                // code 259 names nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(decompress(c.stream.data(), c.stream.size(), out), c.result);
    EXPECT_EQ(out, bytesOf(c.restored));
  }
}

TEST(StreamDecoder, ReportsCutsAndDamageThroughTheObject) {
  const Bytes whole = fixture("words.b16.Z");
  ASSERT_GT(whole.size(), 100u);
  const Bytes stream(whole.begin(), whole.end() - 1);  // cut inside the last code
  Pieces pieces{&stream, 0, 1000};
  Decoder decoder;
  ASSERT_EQ(decoder.open(readPieces, &pieces), 0);
  Bytes buffer(1 << 20);
  std::ptrdiff_t restored = decoder.read(buffer.data(), buffer.size());
  EXPECT_GT(restored, 0);
  EXPECT_TRUE(decoder.truncated());
  LzwDamage where{};
  EXPECT_TRUE(decoder.damaged(&where));
  EXPECT_EQ(where.kind, DamageTruncated);

  Bytes out;
  EXPECT_EQ(decompress(stream.data(), stream.size(), out), 5);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(restored));
}

// Two decoders in one thread, a read of each in turn.
TEST(StreamDecoder, TwoStreamsInterleavedInOneThread) {
  const Bytes a = fixture("words.b12.Z"), b = fixture("mixed.b16.Z");
  Pieces pa{&a, 0, 300}, pb{&b, 0, 700};
  Decoder da, db;
  ASSERT_EQ(da.open(readPieces, &pa), 0);
  ASSERT_EQ(db.open(readPieces, &pb), 0);
  Bytes outA, outB, buffer(1000);
  bool moreA = true, moreB = true;
  while (moreA || moreB) {
    if (moreA) {
      std::ptrdiff_t n = da.read(buffer.data(), 1000);
      ASSERT_GE(n, 0);
      outA.insert(outA.end(), buffer.begin(), buffer.begin() + n);
      moreA = n == 1000;
    }
    if (moreB) {
      std::ptrdiff_t n = db.read(buffer.data(), 999);
      ASSERT_GE(n, 0);
      outB.insert(outB.end(), buffer.begin(), buffer.begin() + n);
      moreB = n == 999;
    }
  }
  EXPECT_EQ(outA, fixture("words.txt"));
  EXPECT_EQ(outB, fixture("mixed.bin"));
}

// A thread's work: its stream restored, then packed again with an
// Encoder of its own and restored once more, a few times over.
bool restoreAndRepack(const Bytes &stream, const Bytes &plain, int maxBits, std::size_t count) {
  bool same = true;
  for (int i = 0; i < 3; ++i) {
    same = same && restore(stream, count + i) == plain;
    Bytes packed;
    same = same && compress(plain.data(), plain.size(), packed, maxBits) == 0;
    same = same && restore(packed, count - i) == plain;
  }
  return same;
}

// Two threads, each with its own Decoder and Encoder on different streams.
TEST(StreamDecoder, ThreadsEachWithTheirOwnDecoderAndEncoder) {
  const Bytes a = fixture("words.b16.Z"), b = fixture("mixed.b12.Z");
  const Bytes wantA = fixture("words.txt"), wantB = fixture("mixed.bin");
  bool sameA = false, sameB = false;
  std::thread ta([&] { sameA = restoreAndRepack(a, wantA, 16, 4096); });
  std::thread tb([&] { sameB = restoreAndRepack(b, wantB, 12, 10000); });
  ta.join();
  tb.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under an address-space limit too low for the tables, open fails with
// the "no memory" error and the host goes on: no alert, no exit.  (The
// sanitizers' shadow memory cannot run under such a limit, so this case
// belongs to the plain build.)
// Opens a decoder with little memory left; exits 3 when open said "no
// memory" and the program went on.
[[noreturn]] void openWithTheHeapNearlyGone() {
  const Bytes stream = fixture("words.b16.Z");
  // The address space in use now, from /proc/self/statm (in pages), and
  // a limit 1 MB above it: the tables' 4 MB cannot be had.
  std::string statm = readFile("/proc/self/statm");
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = std::stoull(statm) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1u << 20);
  setrlimit(RLIMIT_AS, &limit);
  // Use up what the heap still holds, then give back 256 KB: room for
  // the decoder's record, not for its tables.
  std::vector<void *> held;
  held.reserve(1 << 16);
  while (held.size() < held.capacity()) {
    void *block = std::malloc(16384);
    if (block == nullptr) break;
    held.push_back(block);
  }
  for (int i = 0; i < 16 && !held.empty(); ++i) {
    std::free(held.back());
    held.pop_back();
  }
  Pieces pieces{&stream, 0, 4096};
  Decoder decoder;
  int opened = decoder.open(readPieces, &pieces);
  std::exit(opened > 0 && decoder.error() == 1 ? 3 : 4);
}

TEST(StreamDecoderDeath, FailedAllocationIsAResult) {
  EXPECT_EXIT(openWithTheHeapNearlyGone(), ::testing::ExitedWithCode(3), "");
}
#endif

}  // namespace
