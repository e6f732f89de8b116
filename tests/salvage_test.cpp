// The salvage engine: whole streams give the decoder's bytes, damaged ones
// their pieces, restarted at the next clear code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lzw/lzw.h"
#include "lzw/salvage.h"
#include "support/codepacker.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

// What one salvage run leaves behind: the return code, the output bytes joined in write order, and
// the pieces and damages in the order they were reported. The callbacks below fill the last three
// through MemoryIo::out.
struct Salvaged {
  int result = 0;
  std::string output;
  std::vector<SalvagePiece> pieces;
  std::vector<SalvageDamage> damages;
};

// The user pointer behind all four callbacks. It owns neither the input nor the result, so both
// must outlive the salvageStream call.
struct MemoryIo {
  const std::string *input;
  // Next byte to read. It never passes the input's size because readMemory clamps each step, so
  // the subtraction there cannot wrap.
  std::size_t at;
  std::size_t readLimit;  // bytes a read call gives at most
  // A negative value here or in failWriteAt turns that failure off.
  std::int64_t failReadAt;
  std::int64_t failWriteAt;
  Salvaged *out;
};

std::int64_t readMemory(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *m = static_cast<MemoryIo *>(user);
  // Only the position before the read is tested, so a read that starts below the mark may run past
  // it, and the failure then comes with the next call.
  if (m->failReadAt >= 0 && m->at >= static_cast<std::size_t>(m->failReadAt)) return -1;
  std::size_t n = m->input->size() - m->at;
  if (n > count) n = count;
  if (n > m->readLimit) n = m->readLimit;
  std::memcpy(buffer, m->input->data() + m->at, n);
  m->at += n;
  // At the end of the input this is 0, which is not an error.
  return static_cast<std::int64_t>(n);
}

int writeMemory(void *user, const std::uint8_t *bytes, std::size_t count) {
  auto *m = static_cast<MemoryIo *>(user);
  // A block that would pass the mark is refused whole, so the output never grows beyond it: with a
  // mark of 100000 and 99000 bytes held, a block of 2000 leaves 99000.
  if (m->failWriteAt >= 0 && m->out->output.size() + count > static_cast<std::size_t>(m->failWriteAt))
    return -1;
  m->out->output.append(reinterpret_cast<const char *>(bytes), count);
  return 0;
}

void keepPiece(void *user, const SalvagePiece &p) { static_cast<MemoryIo *>(user)->out->pieces.push_back(p); }
void keepDamage(void *user, const SalvageDamage &d) {
  static_cast<MemoryIo *>(user)->out->damages.push_back(d);
}

// Runs the engine on a stream in memory. By default reads give up to 1 MiB and nothing fails.
Salvaged salvage(const std::string &stream, std::size_t readLimit = 1 << 20, std::int64_t failReadAt = -1,
                 std::int64_t failWriteAt = -1) {
  Salvaged s;
  // Both initialisers go by position, so they must follow the order of the fields.
  MemoryIo m = {&stream, 0, readLimit, failReadAt, failWriteAt, &s};
  SalvageIo io = {readMemory, writeMemory, keepPiece, keepDamage, &m};
  SalvageSummary summary = {};
  s.result = salvageStream(io, &summary);
  // The summary must agree with what the callbacks collected, but only for a run that got through;
  // after a failure its counts are not checked.
  if (s.result >= 0) {
    EXPECT_EQ(summary.outputBytes, static_cast<std::int64_t>(s.output.size()));
    EXPECT_EQ(summary.pieces, static_cast<int>(s.pieces.size()));
    EXPECT_EQ(summary.damages, static_cast<int>(s.damages.size()));
  }
  return s;
}

// The normal decoder's bytes for `stream`, up to an invalid code.
std::string decoderStream;
// The decoder's block callback has no user pointer, so its stream and position are globals.
// decodeNormally resets both, and two decodings cannot overlap.
std::size_t decoderAt = 0;
int decoderBlocks(std::uint8_t *buffer, int count) {
  std::size_t n = decoderStream.size() - decoderAt;
  if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
  std::memcpy(buffer, decoderStream.data() + decoderAt, n);
  decoderAt += n;
  return static_cast<int>(n);
}

// Gives the reference output the salvage is held against. It is empty when the decoder refuses to
// open the stream.
std::string decodeNormally(const std::string &stream) {
  decoderStream = stream;
  decoderAt = 0;
  std::string out;
  if (openDecoderBlocks(decoderBlocks) != 0) return out;
  static std::uint8_t buffer[16384];
  for (;;) {
    int n = readDecoded(buffer, sizeof buffer);
    // An error still leaves good bytes in the buffer; they are counted so that the result reaches
    // up to the bad code.
    if (n < 0) n = decoderStoredBeforeError();
    out.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(n));
    // A full buffer may have more behind it, so only a short one ends the loop. Output of exactly
    // 16384 bytes takes a second call that gives 0.
    if (n < static_cast<int>(sizeof buffer)) break;
  }
  closeDecoder();
  return out;
}

// The encoder's sink has no user pointer either, so the stream gathers here, and pack must clear
// it before each use.
std::string encoded;
int collect(const std::uint8_t *bytes, int count) {
  encoded.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(count));
  return 0;
}

// The compressor's stream of `data` at `width` bits.
std::string pack(const std::string &data, int width) {
  encoded.clear();
  EXPECT_GT(openEncoderBlocks(collect, static_cast<std::int32_t>(data.size()), width), 0);
  for (std::size_t done = 0; done < data.size();) {
    // compressBytes takes a 16-bit count, so the data goes in slices of at most 30000 bytes:
    // 168000 bytes make five full slices and one of 18000. Empty data skips the loop and still
    // yields a stream from the open and finish calls.
    std::size_t n = data.size() - done < 30000 ? data.size() - done : 30000;
    EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>(data.data()) + done,
                            static_cast<std::uint16_t>(n)),
              static_cast<int>(n));
    done += n;
  }
  EXPECT_GT(finishEncoder(), 0);
  closeEncoder();
  return encoded;
}

std::string salvageData(const std::string &name) { return readFile(sourcePath("tests/data/salvage/" + name)); }

// What compress -b12 was given for mix.b12.compress.Z.
std::string mixInput() {
  std::string words = readFile(fixturePath("lzw/words.txt"));
  std::string mixed = readFile(fixturePath("lzw/mixed.bin"));
  // 60000 bytes of text, 40000 of binary and 100000 of text, 200000 in all. The slices must stay
  // as they are, since the stored stream was made from exactly these bytes.
  return words.substr(0, 60000) + mixed.substr(300000, 40000) + words.substr(60000, 100000);
}

// Holds a stream to the strictest result: whole, no damage, and one exact piece that spans all
// input and output.
void expectWhole(const std::string &stream, const std::string &expected, const std::string &what) {
  // Reads of at most 777 bytes make the engine join any longer stream from several reads.
  Salvaged s = salvage(stream, 777);
  EXPECT_EQ(s.result, SalvageWhole) << what;
  EXPECT_TRUE(s.output == expected) << what << ": " << s.output.size() << " of " << expected.size();
  // The message is built only when the check fails, so damages[0] exists whenever it is read.
  EXPECT_TRUE(s.damages.empty()) << what << ": kind " << s.damages[0].kind << " at " << s.damages[0].inputByte;
  if (!expected.empty()) {
    // The assertion guards the pieces[0] lines below. It leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(s.pieces.size(), 1u) << what;
    EXPECT_EQ(s.pieces[0].exact, 1);
    // The codes start behind the three header bytes: two of magic and one of flags.
    EXPECT_EQ(s.pieces[0].inputStart, 3);
    EXPECT_EQ(s.pieces[0].inputEnd, static_cast<std::int64_t>(stream.size()));
    EXPECT_EQ(s.pieces[0].outputEnd, static_cast<std::int64_t>(expected.size()));
  }
}

// --- Whole streams ------------------------------------------------------------

TEST(SalvageWhole, ReferenceAndRealStreamsGiveTheDecodersBytes) {
  for (const char *name : {"words.b9.Z", "words.b10.Z", "words.b12.Z", "words.b13.other.Z", "words.b16.Z",
                           "words.nonblock12.Z", "words.nonblock16.Z", "mixed.b12.Z", "mixed.b16.Z"}) {
    std::string stream = readFile(fixturePath(std::string("lzw/") + name));
    expectWhole(stream, decodeNormally(stream), name);
  }
  // This stream is compared with the input itself, not with the normal decoder, so an error shared
  // by decoder and salvager would show.
  expectWhole(salvageData("mix.b12.compress.Z"), mixInput(), "mix.b12.compress.Z");
}

// Every real file of the test data, of many writers and eras.
TEST(SalvageWhole, RealFilesGiveTheDecodersBytesAndShowNoDamage) {
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(sourcePath("tests/data/realz"))) {
    std::string name = entry.path().filename().string();
    // The name may hold ".Z" anywhere, not only at its end; other entries are passed over.
    if (name.find(".Z") == std::string::npos) continue;
    std::string stream = readFile(entry.path().string());
    expectWhole(stream, decodeNormally(stream), name);
    ++files;
  }
  // Without a lower bound, an empty or thinned-out directory would pass unnoticed.
  EXPECT_GE(files, 118);
}

TEST(SalvageWhole, CompressorStreamsOfEveryWidthGiveTheirInput) {
  std::string words = readFile(fixturePath("lzw/words.txt")).substr(0, 120000);
  // In a run of one byte each code covers one byte more than the last, so 70000 times 'a' takes
  // only about 373 codes, nearly all of them naming the entry just being made.
  std::string runs = std::string(70000, 'a') + std::string(90000, '\0') + randomBytes(3000, 4, 7) +
                     std::string(5000, 'z');
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"text", words}, {"random", randomBytes(60000, 256, 3)}, {"runs", runs}, {"tiny", "ab"}, {"one", "q"},
      {"empty", ""}};
  // Eight widths times six inputs make 48 streams, the empty one included.
  for (int width = 9; width <= 16; ++width)
    for (const auto &[what, data] : inputs)
      expectWhole(pack(data, width), data, what + " at " + std::to_string(width) + " bits");
}

TEST(SalvageWhole, TheNulRunRepeatIsNoDamage) {
  // Code 0 sent again after NUL strings, as the 1980s writer does.
  std::vector<std::int32_t> codes = {'x', 0, 0, 0, 0, 'y', 0, 258};
  // 0x8C sets block mode (0x80) and a largest width of 12 bits. The third and fourth 0 both add
  // "\0\0" again, though entry 258 already holds it; in other strings that would count as a
  // repeated string.
  std::string stream = packCodes(0x8C, codes);
  Salvaged s = salvage(stream);
  EXPECT_EQ(s.result, SalvageWhole);
  EXPECT_EQ(s.output, decodeNormally(stream));
}

// --- The checks ---------------------------------------------------------------

struct CheckCase {
  const char *what;
  std::vector<std::int32_t> codes;
  int kind;
};

TEST(SalvageChecks, EachCheckFindsTheStreamMadeToBreakIt) {
  // In "repeated string" the second 'a', 'b' spells a string the dictionary holds, which a writer
  // would have sent as 257. "early clear" clears after two codes, far from full. 300 and 256
  // cannot open a stream, as no entry exists and there is nothing to clear. After 'a', 'b' the
  // highest usable code is 258, the entry about to be made, so 400 is invalid.
  const std::vector<CheckCase> cases = {
      {"repeated string", {'a', 'b', 'a', 'b'}, DamageRepeatedString},  // "ab" is entry 257
      {"early clear", {'a', 'b', 256, 'c'}, DamageEarlyClear},
      {"first code", {300, 'a'}, DamageFirstCode},
      {"clear first", {256, 'a'}, DamageFirstCode},
      {"invalid code", {'a', 'b', 400}, DamageInvalidCode},
  };
  for (const CheckCase &c : cases) {
    Salvaged s = salvage(packCodes(0x8C, c.codes));
    EXPECT_EQ(s.result, SalvageDamaged) << c.what;
    ASSERT_FALSE(s.damages.empty()) << c.what;
    // Only the first damage is compared, because one break may lead to further reports.
    EXPECT_EQ(s.damages[0].kind, c.kind) << c.what;
  }
}

TEST(SalvageChecks, DoubleClearAndCutAreFound) {
  // Entries 257 to 4095 are 3839, and the first code adds none, so 3840 codes fill it.
  std::vector<std::int32_t> full = runOfA(3840);  // a 12-bit dictionary filled
  std::vector<std::int32_t> codes = full;
  // The full dictionary makes the first 256 legitimate; otherwise it would be reported as an early
  // clear before the second one is reached.
  codes.insert(codes.end(), {256, 256, 'c'});
  Salvaged s = salvage(packCodes(0x8C, codes));
  ASSERT_FALSE(s.damages.empty());
  EXPECT_EQ(s.damages[0].kind, DamageDoubleClear);

  // A cut is found where the decoder finds one.
  std::string stream = readFile(fixturePath("lzw/words.b12.Z"));
  int cuts = 0;
  // Forty neighbouring lengths, so the ends fall both inside codes and between them. An end
  // between codes cannot be told from a whole stream.
  for (std::size_t length = stream.size() - 40; length < stream.size(); ++length) {
    std::string part = stream.substr(0, length);
    // The output is dropped: the call is made for the state that decoderTruncated reports below,
    // so no other decoding may come between.
    decodeNormally(part);
    Salvaged cut = salvage(part);
    bool found = !cut.damages.empty() && cut.damages[0].kind == DamageTruncated;
    EXPECT_EQ(found, decoderTruncated() != 0) << length;
    EXPECT_EQ(cut.result, found ? SalvageDamaged : SalvageWhole) << length;
    if (found) {
      // -1 means decoding did not resume; nothing follows a cut.
      EXPECT_EQ(cut.damages[0].restartByte, -1);
    }
    cuts += found ? 1 : 0;
  }
  // Keeps the loop from passing when neither side ever reports a cut.
  EXPECT_GT(cuts, 5);
}

// --- Damaged streams ----------------------------------------------------------

enum Harm { Lose, Zero, Flip, Insert };

// Lose and Zero need 512 bytes from `at` on, and substr throws if `at + 512` lies past the end.
// Lose and Insert also shift what follows: neither 512 nor 7 bytes is a multiple of 9 or 12, so
// later codes lose their alignment as well as their place. Zero and Flip keep the length.
std::string harmed(const std::string &stream, Harm harm, std::size_t at) {
  switch (harm) {
    case Lose: return stream.substr(0, at) + stream.substr(at + 512);
    case Zero: return stream.substr(0, at) + std::string(512, '\0') + stream.substr(at + 512);
    case Flip: {
      std::string s = stream;
      s[at] = static_cast<char>(s[at] ^ 0x20);
      return s;
    }
    case Insert: return stream.substr(0, at) + std::string(7, '\x5A') + stream.substr(at);
  }
  return stream;
}

// Checks the pieces of a salvage of `damaged` (made from `stream` of
// `original` by harm at input byte `at`): they tile the output, the first
// holds the original's bytes up to the damage, every later exact piece
// is found in the original and matches it byte for byte.  Returns how
// many original bytes the exact pieces hold.
std::size_t checkPieces(const Salvaged &s, const std::string &stream, const std::string &original,
                        std::size_t at, const std::string &what) {
  // Where the next piece must start; equality each time rules out both gaps and overlaps.
  std::int64_t next = 0;
  for (const SalvagePiece &p : s.pieces) {
    EXPECT_EQ(p.outputStart, next) << what;
    EXPECT_LT(p.outputStart, p.outputEnd) << what;
    next = p.outputEnd;
  }
  EXPECT_EQ(next, static_cast<std::int64_t>(s.output.size())) << what;
  // Decoding only the part before the harm shows how many output bytes cannot have been touched by
  // it.
  std::string before = decodeNormally(stream.substr(0, at));
  std::size_t kept = 0;
  // Each search starts behind the last match, so pieces must come in the original's order and
  // repeated text cannot be counted twice.
  std::size_t searchFrom = 0;
  for (std::size_t k = 0; k < s.pieces.size(); ++k) {
    const SalvagePiece &p = s.pieces[k];
    std::string bytes = s.output.substr(static_cast<std::size_t>(p.outputStart),
                                        static_cast<std::size_t>(p.outputEnd - p.outputStart));
    if (k == 0) {
      // The first piece may run on past the damage before it is noticed, so only the shorter
      // length is compared: with 1000 sure bytes and a piece of 1300, the first 1000.
      std::size_t sure = before.size() < bytes.size() ? before.size() : bytes.size();
      EXPECT_TRUE(bytes.substr(0, sure) == original.substr(0, sure)) << what;
      // Exact, it holds no byte of the damage: the original's, all of them.
      if (p.exact != 0 && !s.damages.empty()) {
        // Skipped when no damage was found, since unnoticed harm can leave wrong bytes in a piece
        // marked exact.
        EXPECT_TRUE(bytes == original.substr(0, bytes.size())) << what << ": the first piece, exact";
      }
      kept += sure;
      continue;
    }
    // An inexact piece promises nothing about its bytes; it only has to fit the tiling above.
    if (p.exact == 0) continue;
    std::size_t found = original.find(bytes, searchFrom);
    EXPECT_NE(found, std::string::npos) << what << ": piece " << p.number << " at input " << p.inputStart;
    // Adding to npos would wrap and spoil searchFrom for the pieces that follow.
    if (found == std::string::npos) continue;
    kept += bytes.size();
    searchFrom = found + bytes.size();
  }
  return kept;
}

struct DamageCase {
  // Also selects the stream and its original in the test, by name.
  const char *stream;
  Harm harm;
  double place;  // of the stream's length
};

TEST(SalvageDamaged, PiecesBeforeBetweenAndAfterClearCodesMatchTheOriginal) {
  const std::string words = readFile(fixturePath("lzw/words.txt"));
  const std::string streams[] = {readFile(fixturePath("lzw/words.b12.Z")),
                                 readFile(fixturePath("lzw/words.b9.Z")), salvageData("mix.b12.compress.Z")};
  // Runs parallel to `streams`: the same index must give a stream and the data it was made from.
  const std::string originals[] = {words, words, mixInput()};
  const std::vector<DamageCase> cases = {
      {"words.b12.Z", Lose, 0.05}, {"words.b12.Z", Lose, 0.45}, {"words.b12.Z", Zero, 0.3},
      {"words.b12.Z", Flip, 0.6},  {"words.b12.Z", Insert, 0.2}, {"words.b9.Z", Lose, 0.5},
      {"words.b9.Z", Zero, 0.1},   {"words.b9.Z", Insert, 0.7},  {"mix.b12.compress.Z", Lose, 0.1},
      {"mix.b12.compress.Z", Lose, 0.55}, {"mix.b12.compress.Z", Zero, 0.4},
      {"mix.b12.compress.Z", Insert, 0.6},
      // zeroed sectors found well after they end
      {"words.b12.Z", Zero, 0.0136}, {"words.b9.Z", Zero, 0.4688}};
  for (const DamageCase &c : cases) {
    // Any name other than the first two falls to index 2, so a further stream needs a branch here
    // as well as entries in both arrays.
    int which = std::strcmp(c.stream, "words.b12.Z") == 0 ? 0 : std::strcmp(c.stream, "words.b9.Z") == 0 ? 1 : 2;
    const std::string &stream = streams[which];
    const std::string &original = originals[which];
    auto at = static_cast<std::size_t>(c.place * static_cast<double>(stream.size()));
    std::string what = std::string(c.stream) + " harm " + std::to_string(c.harm) + " at " + std::to_string(at);
    Salvaged s = salvage(harmed(stream, c.harm, at), 4099);
    std::size_t kept = checkPieces(s, stream, original, at, what);
    // A flipped bit may go unseen, and so may zeroed bytes read with a full
    // dictionary (runs of code 0 are what one writer sends in NUL runs).
    if ((c.harm == Flip || c.harm == Zero) && s.damages.empty()) continue;
    EXPECT_EQ(s.result, SalvageDamaged) << what;
    ASSERT_FALSE(s.damages.empty()) << what;
    EXPECT_GE(s.damages[0].inputByte + 2, static_cast<std::int64_t>(at)) << what;  // a code spans up to 3 bytes
    // Harm may be noticed only after a usable clear code has gone by, so the restart may lie
    // before the reported place, but by no more than 16384 bytes.
    EXPECT_GE(s.damages[0].restartByte, s.damages[0].inputByte - 16384) << what;
    // A clear code follows each damage: the stream's last bytes are there, exact.
    ASSERT_EQ(s.pieces.back().exact, 1) << what;
    std::size_t tail = static_cast<std::size_t>(s.pieces.back().outputEnd - s.pieces.back().outputStart);
    // The tails are aligned from the end, because output lost or added earlier shifts the offsets
    // from the start.
    EXPECT_TRUE(s.output.substr(s.output.size() - tail) == original.substr(original.size() - tail)) << what;
    // Counts the sure bytes of the first piece and the later exact pieces, so giving up early or
    // marking everything inexact fails here.
    EXPECT_GT(kept, original.size() / 2) << what;
  }
}

TEST(SalvageDamaged, NoClearCodeAfterTheDamageSaysSo) {
  const std::string words = readFile(fixturePath("lzw/words.txt"));
  std::string stream = readFile(fixturePath("lzw/words.b16.Z"));  // no clear code
  std::size_t at = stream.size() / 2;  // the dictionary is not full yet
  Salvaged s = salvage(harmed(stream, Lose, at));
  EXPECT_EQ(s.result, SalvageDamaged);
  ASSERT_EQ(s.damages.size(), 1u);
  EXPECT_EQ(s.damages[0].restartByte, -1);
  ASSERT_FALSE(s.pieces.empty());
  EXPECT_EQ(s.pieces[0].exact, 1);
  // With no clear code to rebuild from, whatever is decoded after the damage cannot be vouched
  // for.
  for (std::size_t k = 1; k < s.pieces.size(); ++k) EXPECT_EQ(s.pieces[k].exact, 0);
  checkPieces(s, stream, words, at, "words.b16.Z");
}

// With a full dictionary no clear code is needed: decoding resumes where
// the codes make sense again, also in a stream without block mode.
TEST(SalvageDamaged, AFullDictionaryResumesWithoutAClearCode) {
  const std::string words = readFile(fixturePath("lzw/words.txt"));
  for (const char *name : {"words.nonblock12.Z", "words.b12.other.Z"}) {
    std::string stream = readFile(fixturePath(std::string("lzw/") + name));
    std::size_t at = stream.size() / 2;
    for (Harm harm : {Lose, Insert}) {
      std::string what = std::string(name) + " harm " + std::to_string(harm);
      Salvaged s = salvage(harmed(stream, harm, at));
      EXPECT_EQ(s.result, SalvageDamaged) << what;
      ASSERT_EQ(s.damages.size(), 1u) << what;
      // Decoding went on with the entries built before the damage, which is sound because a full
      // dictionary takes no new ones.
      EXPECT_EQ(s.damages[0].sameDictionary, 1) << what;
      // Unlike a restart at a clear code, this one may not go back before the reported damage.
      EXPECT_GE(s.damages[0].restartByte, s.damages[0].inputByte) << what;
      std::size_t kept = checkPieces(s, stream, words, at, what);
      // The multiplication comes first; 9 / 10 alone would be 0 in integers.
      EXPECT_GT(kept, words.size() * 9 / 10) << what;
      ASSERT_EQ(s.pieces.back().exact, 1) << what;
      auto tail = static_cast<std::size_t>(s.pieces.back().outputEnd - s.pieces.back().outputStart);
      EXPECT_TRUE(s.output.substr(s.output.size() - tail) == words.substr(words.size() - tail)) << what;
    }
  }
}

TEST(SalvageDamaged, AStreamOfManyDamagesRestartsAfterEach) {
  const std::string words = readFile(fixturePath("lzw/words.txt"));
  std::string stream = readFile(fixturePath("lzw/words.b9.Z"));
  // The innermost call works first, so harm goes from the rear to the front and each offset still
  // counts in the undamaged stream.
  std::string damaged = harmed(harmed(harmed(stream, Lose, 150000), Insert, 90000), Lose, 20000);
  Salvaged s = salvage(damaged);
  EXPECT_EQ(s.result, SalvageDamaged);
  // One harm may be reported as more than one damage, so three is a lower bound.
  EXPECT_GE(s.damages.size(), 3u);
  for (const SalvageDamage &d : s.damages) EXPECT_GE(d.restartByte, 0);
  // 20000 is the foremost harm; a later offset would take damaged bytes for sure ones.
  checkPieces(s, stream, words, 20000, "three damages");
  EXPECT_EQ(s.pieces.back().exact, 1);
}

// --- The header -----------------------------------------------------------------

TEST(SalvageHeader, DamageInsideTheHeader) {
  std::string stream = readFile(fixturePath("lzw/words.b12.Z"));
  std::string words = readFile(fixturePath("lzw/words.txt"));
  std::string magic = stream;
  magic[0] = 'X';
  Salvaged s = salvage(magic);
  EXPECT_EQ(s.result, SalvageDamaged);
  ASSERT_EQ(s.damages.size(), 1u);
  EXPECT_EQ(s.damages[0].kind, SalvageHeaderDamage);
  // A wrong magic byte costs no data: the flags byte still gives the width, so the piece stays
  // exact.
  EXPECT_TRUE(s.output == words);
  EXPECT_EQ(s.pieces.at(0).exact, 1);

  std::string flags = stream;
  flags[2] = 0;  // the width is guessed
  s = salvage(flags);
  EXPECT_EQ(s.result, SalvageDamaged);
  EXPECT_TRUE(s.output == words);
  // The bytes come out right, but they rest on a guess, so the piece may not be called exact.
  EXPECT_EQ(s.pieces.at(0).exact, 0);

  // The length is given because the literal holds NULs and would otherwise end at the first. These
  // are the opening bytes of a gzip file, which must not pass for a stream with a damaged header.
  EXPECT_EQ(salvage(std::string("\x1F\x8B\x08\0\0\0\0\0", 8)).result, SalvageNotCompressed);
  EXPECT_EQ(salvage("").result, SalvageNotCompressed);
  // The magic alone is not enough: there is no flags byte and no code.
  EXPECT_EQ(salvage(std::string("\x1F\x9D", 2)).result, SalvageNotCompressed);
}

// --- Failures ---------------------------------------------------------------------

TEST(SalvageFailures, ReadAndWriteFailuresAreReported) {
  std::string stream = readFile(fixturePath("lzw/words.b12.Z"));
  // Small reads bring the position to the mark step by step, so the failure comes in mid-stream,
  // after earlier reads have succeeded.
  EXPECT_EQ(salvage(stream, 1000, 50000).result, SalvageReadFailed);
  // The read limit and the -1 repeat the defaults, only to reach the last parameter.
  Salvaged w = salvage(stream, 1 << 20, -1, 100000);
  EXPECT_EQ(w.result, SalvageWriteFailed);
  EXPECT_LE(w.output.size(), 100000u);
}

}  // namespace
