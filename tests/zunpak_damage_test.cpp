// zunpak -t and zunpak --salvage: files tested without writing, and the
// pieces of a damaged file with their map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
// GCC 12 warns of an uninitialised std::function inside <regex> when it
// builds with the sanitizers: a false alarm in the library's own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>
#include <vector>

#include "lzw/lzw.h"
#include "testdirs.h"

namespace fs = std::filesystem;
using namespace zunpak;

namespace {

// Tests pass the temporary folder as `cwd`, so files can be given by bare name and messages can be
// compared without the folder's path.
RunResult zunpak(const std::vector<std::string> &args, const std::string &cwd = "") {
  std::vector<std::string> argv = {toolPath("zunpak")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, "", cwd);
}

// getline drops each newline, and a closing one adds no empty entry: "a\nb\n" gives two lines, so
// the size counts messages and back() is the last one.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// words.b12.Z with 512 bytes lost at `at`.
std::string lostSector(std::size_t at) {
  // `at + 512` must not pass the stream's end, or substr throws. Later bytes move down: with `at`
  // 60000, byte 60512 lands at 60000.
  std::string stream = readFile(fixturePath("lzw/words.b12.Z"));
  return stream.substr(0, at) + stream.substr(at + 512);
}

// directory_iterator gives names in no fixed order; sorting lets them be compared with a literal
// list.
std::vector<std::string> filesIn(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The damaged file stands between two sound ones, so its failure must still show in the status
// after a later success.
TEST(ZunpakTest, SeveralFilesOneDamagedGiveOneLineAndWriteNothing) {
  TempDir dir;
  writeFile(dir.path("good.Z"), readFile(fixturePath("lzw/words.b12.Z")));
  writeFile(dir.path("bad.Z"), lostSector(60000));
  writeFile(dir.path("real.Z"), readFile(sourcePath("tests/data/realz/RetroBSD+2.11BSD__vpr.tar.Z")));
  RunResult r = zunpak({"-t", "good.Z", "bad.Z", "real.Z"}, dir.root);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines = linesOf(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("ZUNPAK: bad.Z ", 0), 0u) << r.err;
  EXPECT_EQ(filesIn(dir.root), (std::vector<std::string>{"bad.Z", "good.Z", "real.Z"}));

  RunResult whole = zunpak({"-t", "good.Z", "real.Z"}, dir.root);
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out, "");
}

// readCut has no parameter for a context, so its source and position live here; cutLength sets
// both before each opening.
std::string cutStream;
std::size_t cutAt = 0;
int readCut(std::uint8_t *buffer, int count) {
  // The smaller of what is left and `count`: with 10 bytes left and 16384 asked for, it gives 10,
  // then 0 at the end.
  std::size_t n = cutStream.size() - cutAt < static_cast<std::size_t>(count) ? cutStream.size() - cutAt
                                                                              : static_cast<std::size_t>(count);
  std::memcpy(buffer, cutStream.data() + cutAt, n);
  cutAt += n;
  return static_cast<int>(n);
}

// A length at which the decoder finds `stream` cut short.
std::size_t cutLength(const std::string &stream) {
  // A single fixed length would not do: two 12-bit codes fill three bytes, so a cut can fall
  // between codes and look like a shorter stream.
  for (std::size_t length = stream.size() / 2;; ++length) {
    cutStream = stream.substr(0, length);
    cutAt = 0;
    if (openDecoderBlocks(readCut) != 0) continue;
    static std::uint8_t buffer[16384];
    // The decoded bytes are dropped; the loop only drives the decoder to its end before it is
    // asked about truncation.
    while (readDecoded(buffer, sizeof buffer) > 0) {
    }
    bool cut = decoderTruncated() != 0;
    closeDecoder();
    if (cut) return length;
  }
}

// Comparing the whole of standard error also fixes the order of the messages and shows that one
// bad file does not stop the next.
TEST(ZunpakTest, EveryKindOfBadFileIsNamed) {
  TempDir dir;
  std::string stream = readFile(fixturePath("lzw/words.b12.Z"));
  writeFile(dir.path("cut.Z"), stream.substr(0, cutLength(stream)));
  writeFile(dir.path("text.Z"), "plain text\n");
  RunResult r = zunpak({"-t", "cut.Z", "text.Z", "missing.Z"}, dir.root);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZUNPAK: cut.Z is truncated: it ends inside a code!\n"
            "ZUNPAK: text.Z is not a compressed file.\n"
            "ZUNPAK: Can't find/open missing.Z!\n");
}

// Groups: 1 is the piece's number, 2-3 its input range, 4-5 its output range, 6 its verdict. Both
// ranges include their last byte.
const std::regex pieceLine("ZUNPAK: piece ([0-9]+): input bytes ([0-9]+)-([0-9]+), output bytes ([0-9]+)-([0-9]+): "
                           "(exact|suspect)");
const std::regex damageLine("ZUNPAK: damage at input byte [0-9]+ \\(output byte [0-9]+\\): [a-z ,0-9]+; "
                            "(restarting at input byte [0-9]+|resuming at input byte [0-9]+ with the full dictionary|no clear code follows: the bytes before it are all "
                            "there is)");

TEST(ZunpakSalvage, ADamagedFileGivesItsPiecesAndTheirMap) {
  TempDir dir;
  writeFile(dir.path("bad.Z"), lostSector(60000));
  RunResult r = zunpak({"--salvage", "bad.Z", "out"}, dir.root);
  EXPECT_EQ(r.status, 1);
  std::string out = readFile(dir.path("out"));
  std::string words = readFile(fixturePath("lzw/words.txt"));
  std::vector<std::string> lines = linesOf(r.err);
  ASSERT_GE(lines.size(), 4u) << r.err;
  long next = 0;
  int pieces = 0;
  int damages = 0;
  bool lastExact = false;
  long lastStart = 0;
  // The last line is the summary, checked after the loop; each line before it must be a damage or
  // a piece line.
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    std::smatch m;
    if (std::regex_match(lines[k], m, damageLine)) {
      ++damages;
      continue;
    }
    ASSERT_TRUE(std::regex_match(lines[k], m, pieceLine)) << lines[k];
    EXPECT_EQ(std::stoi(m[1]), ++pieces);
    // Pieces must join without gap or overlap: one ending at output byte 999 requires the next to
    // start at 1000.
    EXPECT_EQ(std::stol(m[4]), next);
    lastStart = next;
    next = std::stol(m[5]) + 1;
    lastExact = m[6] == "exact";
  }
  EXPECT_GE(damages, 1);
  // Together with the joins checked above, this makes the map cover the output file to its last
  // byte.
  EXPECT_EQ(next, static_cast<long>(out.size()));
  EXPECT_TRUE(lastExact);
  // Length of the last piece. Lost input shifts output offsets, so the piece is compared from the
  // ends of both files: if it is 90,000 bytes long, it must equal bytes 210,000-299,999 of the
  // 300,000 in words.txt.
  std::size_t tail = out.size() - static_cast<std::size_t>(lastStart);
  EXPECT_EQ(out.substr(out.size() - tail), words.substr(words.size() - tail));
  EXPECT_EQ(lines.back().rfind("ZUNPAK: salvaged bad.Z to out: " + std::to_string(pieces) + " pieces, " +
                                   std::to_string(out.size()) + " bytes, ",
                               0),
            0u)
      << lines.back();
}

TEST(ZunpakSalvage, AWholeFileIsRestoredAsOnePiece) {
  TempDir dir;
  std::string in = fixturePath("lzw/words.b12.Z");
  long inSize = static_cast<long>(fs::file_size(in));
  RunResult r = zunpak({"--salvage", in, dir.path("out")});
  EXPECT_EQ(r.status, 0);
  // Input starts at byte 3, after the three-byte header, and the inclusive ends are one below the
  // sizes.
  EXPECT_EQ(r.err, "ZUNPAK: piece 1: input bytes 3-" + std::to_string(inSize - 1) +
                       ", output bytes 0-299999: exact\n"
                       "ZUNPAK: salvaged " + in + " to " + dir.path("out") +
                       ": 1 piece, 300000 bytes, 300000 of them exact\n");
  EXPECT_TRUE(readFile(dir.path("out")) == readFile(fixturePath("lzw/words.txt")));

  RunResult toStdout = zunpak({"--salvage", "-c", in});
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_TRUE(toStdout.out == readFile(fixturePath("lzw/words.txt")));
}

// The old output's bytes and the unchanged folder list show that the refusal comes before the
// output is touched.
TEST(ZunpakSalvage, NotACompressedFileLeavesTheOutputAsItWas) {
  TempDir dir;
  writeFile(dir.path("text"), "plain text, long enough to be read\n");
  writeFile(dir.path("out"), "kept");
  RunResult r = zunpak({"--salvage", "text", "out"}, dir.root);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZUNPAK: text is not a compressed file.\n");
  EXPECT_EQ(readFile(dir.path("out")), "kept");
  EXPECT_EQ(filesIn(dir.root), (std::vector<std::string>{"out", "text"}));
}

}  // namespace
