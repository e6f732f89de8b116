// The decoder's damage checks: what no writer does is reported (decoderDamage)
// without a byte of the output changing; real files and the streams the
// compressor writes are never flagged.
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "lzw/lzw.h"
#include "support/codepacker.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

std::string sourceBytes;
std::size_t sourcePosition = 0;

int memoryBlocks(std::uint8_t *buffer, int count) {
  std::size_t n = sourceBytes.size() - sourcePosition;
  if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
  std::memcpy(buffer, sourceBytes.data() + sourcePosition, n);
  sourcePosition += n;
  return static_cast<int>(n);
}

struct Result {
  int opened = -1;
  std::string out;  // every byte the stream holds before an invalid code
  LzwDamage damage{};
  int damaged = 0;
  int truncated = 0;
};

// Decodes `stream` whole as zunpak does, keeping the bytes stored before an
// invalid code.
Result decode(const std::string &stream) {
  sourceBytes = stream;
  sourcePosition = 0;
  Result r;
  r.opened = openDecoderBlocks(memoryBlocks);
  if (r.opened != 0) {
    closeDecoder();
    return r;
  }
  std::vector<std::uint8_t> buffer(32767);
  for (;;) {
    int n = readDecoded(buffer.data(), 32767);
    if (n < 0) {
      r.out.append(reinterpret_cast<const char *>(buffer.data()),
                   static_cast<std::size_t>(decoderStoredBeforeError()));
      break;
    }
    r.out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n < 32767) break;
  }
  r.damaged = decoderDamage(&r.damage);
  r.truncated = decoderTruncated();
  closeDecoder();
  return r;
}

std::string gzipPath() {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/gzip";
    if (fileExists(path)) return path;
  }
  ADD_FAILURE() << "gzip is missing (apt-get install gzip)";
  return "gzip";
}

std::string gzipOutput(const std::string &stream) { return runCommand({gzipPath(), "-dc"}, stream).out; }

std::vector<std::int32_t> literals(const std::string &text) {
  return std::vector<std::int32_t>(text.begin(), text.end());
}

std::vector<std::int32_t> join(std::vector<std::int32_t> a, const std::vector<std::int32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The 256 literals in order: at width 9 (block mode) they fill the
// dictionary exactly, with the pairs (i, i + 1) as entries 257 to 511.
std::vector<std::int32_t> allLiterals() {
  std::vector<std::int32_t> codes(256);
  std::iota(codes.begin(), codes.end(), 0);
  return codes;
}

// Bytes 0 to 99 as literals (entries 257 to 355 their pairs), then pairs
// 0 1, 2 3, ... 80 81 as the entries that hold them, then 10 and 11 again
// as literals: the string of 10 and 11, entry 267, is sent again, 142
// codes and 183 bytes in.
std::vector<std::int32_t> pairsThenARepeat() {
  std::vector<std::int32_t> codes(100);
  std::iota(codes.begin(), codes.end(), 0);
  for (std::int32_t j = 0; j <= 40; ++j) codes.push_back(257 + 2 * j);
  return join(codes, {10, 11});
}

std::string pairsThenARepeatBytes() {
  std::string s;
  for (int i = 0; i < 100; ++i) s += static_cast<char>(i);
  for (int i = 0; i <= 81; ++i) s += static_cast<char>(i);
  return s + "\x0A\x0B";
}

std::string allLiteralBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return s;
}

// --- Each check, on a stream made to break it and one that keeps it --------

TEST(DamageChecks, EachOnAStreamThatBreaksItAndOneThatKeepsIt) {
  struct Case {
    const char *what;
    std::string stream;
    int kind;
    std::int64_t inputByte, outputByte;  // where, when kind is not DamageNone
    std::string out;                     // the bytes decoded, as without the checks
  };
  const std::string full9 = allLiteralBytes();
  const Case cases[] = {
      // 97 98 define 257 "ab", 97 defines 258 "ba", and 98 would define "ab" again
      {"ab sent as two codes where 257 holds it", packCodes(0x90, {97, 98, 97, 98}),
       DamageRepeatedString, 3 + 27 / 8, 3, "abab"},
      {"ab sent as 257", packCodes(0x90, {97, 98, 257}), DamageNone, 0, 0, "abab"},
      {"a a a", packCodes(0x90, {97, 97, 97}), DamageRepeatedString, 3 + 18 / 8, 2, "aaa"},
      {"NUL NUL NUL NUL: a run of NUL bytes may repeat code 0", packCodes(0x90, {0, 0, 0, 0}),
       DamageNone, 0, 0, std::string(4, '\0')},
      {"a long NUL string, then code 0 twice", packCodes(0x90, {0, 257, 258, 0, 0}), DamageNone, 0,
       0, std::string(8, '\0')},
      {"NUL then a, twice", packCodes(0x90, {0, 97, 0, 97}), DamageRepeatedString, 3 + 27 / 8, 3,
       std::string("\0a\0a", 4)},
      {"a then NUL, twice", packCodes(0x90, {97, 0, 97, 0}), DamageRepeatedString, 3 + 27 / 8, 3,
       std::string("a\0a\0", 4)},
      // at width 9 the literals fill the dictionary; its codes are then 10 bits
      {"a string sent again among codes of strings of two bytes", packCodes(0x90, pairsThenARepeat()),
       DamageRepeatedString, 3 + 142 * 9 / 8, 183, pairsThenARepeatBytes()},
      {"a full dictionary's pair 0 1 sent as two codes", packCodes(0x89, join(allLiterals(), {0, 1})),
       DamageRepeatedString, 3 + 288 + 1, 257, full9 + std::string("\0\1", 2)},
      {"a full dictionary's pair 0 1 sent as 257", packCodes(0x89, join(allLiterals(), {0, 257})),
       DamageNone, 0, 0, full9 + std::string("\0\0\1", 3)},
      {"a clear code after one entry", packCodes(0x90, {97, 98, 256, 99}), DamageEarlyClear,
       3 + 18 / 8, 2, "abc"},
      {"a clear code once the dictionary is full", packCodes(0x89, join(allLiterals(), {256, 99})),
       DamageNone, 0, 0, full9 + "c"},
      {"a first code above 255", packCodes(0x90, {300, 97, 98}), DamageFirstCode, 3, 0, ",ab"},
      {"a first code 255", packCodes(0x90, {255, 97}), DamageNone, 0, 0, "\xFF" "a"},
      {"a full dictionary cleared twice", packCodes(0x89, join(allLiterals(), {256, 256, 99})),
       DamageDoubleClear, 3 + 288 + 10, 256, ""},
      {"a code above the next free one", packCodes(0x90, {97, 98, 400, 99}), DamageInvalidCode,
       3 + 18 / 8, 2, "ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = decode(c.stream);
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.damage.kind, c.kind) << lzwDamageText(r.damage.kind);
    EXPECT_EQ(r.damaged, c.kind != DamageNone ? 1 : 0);
    if (c.kind != DamageNone) {
      EXPECT_EQ(r.damage.inputByte, c.inputByte);
      EXPECT_EQ(r.damage.outputByte, c.outputByte);
    } else {
      EXPECT_EQ(r.damage.inputByte, 0);
      EXPECT_EQ(r.damage.outputByte, 0);
    }
    if (!c.out.empty()) {
      EXPECT_TRUE(r.out == c.out) << "decoded " << r.out.size() << " bytes";
    }
  }
}

// At a full dictionary (width 9, whose codes are then 10 bits wide) the
// next free code is the previous string and its first byte, and after
// itself a string gzip -d makes of an entry never defined: the bytes are
// gzip's.
TEST(DamageChecks, TheNextFreeCodeAtAFullDictionaryReadsAsGzipReadsIt) {
  for (const std::vector<std::int32_t> &tail :
       {std::vector<std::int32_t>{512, 97}, {97, 512, 512, 98}, {512, 512, 512, 99, 512}}) {
    std::string stream = packCodes(0x89, join(allLiterals(), tail));
    Result r = decode(stream);
    EXPECT_TRUE(r.out == gzipOutput(stream)) << "decoded " << r.out.size() << " bytes";
    EXPECT_NE(r.damage.kind, DamageInvalidCode);
  }
}

// At width 8 in block mode the dictionary is full from the start, its
// next free code 257, one past the code one past it: sent, that code is the
// previous string and its first byte, and the code after it is checked in
// the row of 257.  That row is read before anything is written to it: it
// must be empty, whatever the memory held before (glibc's malloc fills
// what it hands out with a pattern here).
TEST(DamageChecks, TheRowOfTheNextFreeCodeAtWidth8IsEmpty) {
#ifdef __GLIBC__
  mallopt(M_PERTURB, 0x5A);
#endif
  for (const std::vector<std::int32_t> &codes :
       {std::vector<std::int32_t>{97, 257, 98}, {0, 257, 1, 257, 255}}) {
    std::string stream = packCodes(0x88, codes);
    Result r = decode(stream);
    EXPECT_EQ(r.damage.kind, DamageNone) << lzwDamageText(r.damage.kind);
    EXPECT_TRUE(r.out == gzipOutput(stream)) << "decoded " << r.out.size() << " bytes";
  }
}

// A double clear keeps the bytes the decoder has always given it: the
// second clear code is decoded as a string.
TEST(DamageChecks, ADoubleClearKeepsItsBytes) {
  Result r = decode(packCodes(0x89, join(allLiterals(), {256, 256, 99})));
  EXPECT_EQ(r.damage.kind, DamageDoubleClear);
  ASSERT_GT(r.out.size(), 257u);
  EXPECT_EQ(r.out.substr(0, 256), allLiteralBytes());
  EXPECT_EQ(r.out.back(), 'c');
}

// Only the first place is kept; each open starts afresh; a cut is reported
// where the input ends.
TEST(DamageChecks, FirstPlaceOnlyAndEachOpenAfresh) {
  Result r = decode(packCodes(0x90, {97, 97, 97, 98, 256, 99, 99, 99, 700}));
  EXPECT_EQ(r.damage.kind, DamageRepeatedString);
  EXPECT_EQ(r.damage.outputByte, 2);
  r = decode(packCodes(0x90, literals("abcdef")));
  EXPECT_EQ(r.damaged, 0);
  EXPECT_EQ(r.damage.kind, DamageNone);
  EXPECT_EQ(decoderDamage(nullptr), 0);

  // the clear code's group (10 bytes from 291 on) cut to 5 bytes
  std::string stream = packCodes(0x89, join(allLiterals(), {256, 99, 100}));
  stream.resize(3 + 288 + 5);
  r = decode(stream);
  EXPECT_EQ(r.truncated, 1);
  EXPECT_EQ(r.damage.kind, DamageTruncated);
  EXPECT_EQ(r.damage.inputByte, static_cast<std::int64_t>(stream.size()));
  EXPECT_EQ(r.damage.outputByte, 256);
  EXPECT_TRUE(r.out == allLiteralBytes());
}

TEST(DamageChecks, EveryKindHasAText) {
  for (int kind = DamageNone; kind < kLzwDamageKinds; ++kind) EXPECT_GT(std::strlen(lzwDamageText(kind)), 5u);
  EXPECT_STREQ(lzwDamageText(DamageRepeatedString), "a string the dictionary already holds is sent again");
  EXPECT_STREQ(lzwDamageText(kLzwDamageKinds), "");
  EXPECT_STREQ(lzwDamageText(-1), "");
}

// --- Real files and the compressor's own streams ------------------------------

std::vector<std::string> realFileNames() {
  std::vector<std::string> names;
  std::istringstream sums(readFile(fixturePath("realz/SHA256SUMS")));
  std::string sum, name;
  while (sums >> sum >> name) {
    if (name.find(".Z") != std::string::npos) names.push_back(name);
  }
  return names;
}

// 118 real files of many writers and thirty years, the 12-bit ones that
// repeat code 0 in NUL runs and the one that ends in a byte 0xFF among them.
TEST(RealFiles, EveryOneRestoresAsGzipDoesWithNoDamage) {
  std::vector<std::string> names = realFileNames();
  ASSERT_EQ(names.size(), 118u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    std::string stream = readFile(fixturePath("realz/" + name));
    RunResult gzip = runCommand({gzipPath(), "-dc"}, stream);
    ASSERT_EQ(gzip.status, 0);
    Result r = decode(stream);
    ASSERT_EQ(r.opened, 0);
    EXPECT_TRUE(r.out == gzip.out) << "decoded " << r.out.size() << " bytes, gzip " << gzip.out.size();
    EXPECT_EQ(r.damaged, 0) << lzwDamageText(r.damage.kind) << " at input byte " << r.damage.inputByte;
    EXPECT_EQ(r.truncated, 0);
  }
}

// The library's compressor, as zpack writes a stream.  A width request can
// only lower the compressor's setting: streams are made widest first.
std::string zpackStream(const std::string &data, int width) {
  static std::string out;
  out.clear();
  EXPECT_GT(openEncoderBlocks(
                [](const std::uint8_t *bytes, int count) {
                  out.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(count));
                  return 0;
                },
                static_cast<std::int32_t>(data.size()), width),
            0);
  for (std::size_t done = 0; done < data.size(); done += 30000) {
    std::size_t n = data.size() - done < 30000 ? data.size() - done : 30000;
    EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>(data.data()) + done,
                            static_cast<std::uint16_t>(n)),
              static_cast<int>(n));
  }
  EXPECT_GT(finishEncoder(), 0);
  closeEncoder();
  return out;
}

// Inputs of every kind: text, random bytes, runs of one byte and of NUL
// bytes, tiny files.
std::vector<std::string> plainInputs() {
  std::string words = readFile(fixturePath("lzw/words.txt"));
  std::string mixed = readFile(fixturePath("lzw/mixed.bin"));
  std::string nulRuns;
  for (int k = 0; k < 200; ++k) nulRuns += randomBytes(50, 256, k) + std::string(300 + 97 * k, '\0');
  return {words, mixed.substr(0, 400000), randomBytes(300000, 256, 5), std::string(2000000, 'x'),
          nulRuns, "", "a", "ab", words.substr(0, 100)};
}

TEST(CompressorStreams, NoneIsFlaggedAtAnyWidth) {
  std::vector<std::string> inputs = plainInputs();
  for (int width = 16; width >= 9; --width) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE("width " + std::to_string(width) + ", input " + std::to_string(i));
      std::string stream = zpackStream(inputs[i], width);
      ASSERT_EQ(stream[2] & 0x1F, width);
      Result r = decode(stream);
      EXPECT_TRUE(r.out == inputs[i]);
      EXPECT_EQ(r.damaged, 0) << lzwDamageText(r.damage.kind) << " at input byte " << r.damage.inputByte;
    }
  }
}

// --- Damaged copies of the compressor's streams ---------------------------------

// Zeroed, flipped, lost and inserted bytes at 9, 12 and 16 bits: the
// output is byte for byte what gzip -d gives, and the damage is mostly
// found.  The places are fixed, so the counts are too.  A zeroed sector
// of a text stream reads as a run of code 0, which the exception for runs
// of NUL bytes lets pass: it is found only where the run begins or ends
// with a string the dictionary holds (mostly at 16 bits, where the
// dictionary has long been full).
TEST(DamagedStreams, OutputAsGzipAndMostFound) {
  std::string words = readFile(fixturePath("lzw/words.txt"));
  struct Kind {
    const char *what;
    std::string (*damage)(const std::string &, std::size_t);
    int atLeast;  // of the 36 places, 12 at each width (as measured)
  };
  const Kind kinds[] = {
      {"a zeroed 512-byte sector",
       [](const std::string &s, std::size_t at) { return s.substr(0, at) + std::string(512, '\0') + s.substr(at + 512); },
       15},
      {"a flipped bit",
       [](const std::string &s, std::size_t at) {
         std::string d = s;
         d[at] = static_cast<char>(d[at] ^ (1 << (at % 8)));
         return d;
       },
       11},
      {"a lost 512-byte sector", [](const std::string &s, std::size_t at) { return s.substr(0, at) + s.substr(at + 512); },
       34},
      {"16 inserted bytes",
       [](const std::string &s, std::size_t at) { return s.substr(0, at) + "0123456789abcdef" + s.substr(at); }, 35},
  };
  int found[4] = {};
  for (int width : {16, 12, 9}) {
    std::string stream = zpackStream(words, width);
    ASSERT_EQ(stream[2] & 0x1F, width);
    for (int kind = 0; kind < 4; ++kind) {
      for (int k = 0; k < 12; ++k) {
        std::size_t at = 512 * (1 + k * (stream.size() / 512 - 2) / 12) + 37 * static_cast<std::size_t>(k);
        std::string damaged = kinds[kind].damage(stream, at);
        SCOPED_TRACE(std::string(kinds[kind].what) + " at " + std::to_string(at) + ", width " + std::to_string(width));
        Result r = decode(damaged);
        ASSERT_EQ(r.opened, 0);
        EXPECT_TRUE(r.out == gzipOutput(damaged)) << "the output is not gzip's";
        found[kind] += r.damaged;
      }
    }
  }
  for (int kind = 0; kind < 4; ++kind) {
    std::printf("%s: %d of 36 found\n", kinds[kind].what, found[kind]);
    EXPECT_GE(found[kind], kinds[kind].atLeast) << kinds[kind].what;
  }
}

}  // namespace
