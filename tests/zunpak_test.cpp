// The zunpak command: restoring files, its messages and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/codepacker.h"
#include "testdirs.h"

namespace fs = std::filesystem;

namespace {

RunResult zunpak(const std::vector<std::string> &args, const std::string &cwd = "",
                 const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {toolPath("zunpak")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, "", cwd, env);
}

const char *const kUsage =
    "\n"
    "PELLORIN DECOMPRESSOR, version 1.00\n"
    "\tRestores files packed in the .Z (LZW) format of the install disks.\n"
    "\n"
    "Use this utility to decompress individual files from the install disks for\n"
    "Pellorin products.  Here's how to use it:\n"
    "\n"
    "\tZUNPAK compressedfilename uncompressedfilename\n"
    "\n"
    "(for example, ZUNPAK TARNWELL.RL_ TARNWELL.RLN)\n";

std::string reportLine(const std::string &in, const std::string &out, long bytes, long percent) {
  return "Decompressed " + in + " to " + out + "!  (" + std::to_string(bytes) + " bytes, " +
         std::to_string(percent) + "% increase)\n";
}

// Splits standard error after a first line "Memory free: N bytes\n";
// false when it does not begin so.
bool afterMemoryLine(const std::string &err, std::string *rest) {
  const std::string head = "Memory free: ";
  if (err.compare(0, head.size(), head) != 0) return false;
  std::size_t i = head.size();
  std::size_t digits = i;
  while (i < err.size() && err[i] >= '0' && err[i] <= '9') ++i;
  if (i == digits || err.compare(i, 7, " bytes\n") != 0) return false;
  *rest = err.substr(i + 7);
  return true;
}

// The whole standard error of a run that decompressed.
void expectSuccess(const RunResult &r, const std::string &in, const std::string &out, long bytes,
                   long percent) {
  EXPECT_EQ(r.status, 0) << r.err;
  std::string rest;
  ASSERT_TRUE(afterMemoryLine(r.err, &rest)) << r.err;
  EXPECT_EQ(rest, reportLine(in, out, bytes, percent));
}

void expectFailure(const RunResult &r, const std::string &message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message);
  EXPECT_EQ(r.out, "");
}

// A failure after decoding began: "Memory free", then one line naming the
// input, and no report line.
void expectLateFailure(const RunResult &r, const std::string &inName) {
  EXPECT_EQ(r.status, 1) << r.err;
  std::string rest;
  ASSERT_TRUE(afterMemoryLine(r.err, &rest)) << r.err;
  EXPECT_EQ(rest.rfind("ZUNPAK: ", 0), 0u) << rest;
  EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line: " << rest;
  EXPECT_NE(rest.find(inName), std::string::npos) << rest;
}

std::string aaaStream() { return std::string("\x1F\x9D\x90\x61\x02\x02", 6); }

// --- Restoring ---------------------------------------------------------------

class ReferenceFile : public testing::TestWithParam<const char *> {};

TEST_P(ReferenceFile, IsRestoredByteForByte) {
  if (!fixturesPresent()) return;
  std::string name = GetParam();
  std::string expected = name.rfind("words", 0) == 0 ? readFile(fixturePath("lzw/words.txt"))
                                                     : readFile(fixturePath("lzw/mixed.bin"));
  TempDir dir;
  std::string in = fixturePath("lzw/" + name);
  RunResult r = zunpak({in, dir.path("out")});
  long inSize = static_cast<long>(fs::file_size(in));
  long size = static_cast<long>(expected.size());
  expectSuccess(r, in, dir.path("out"), size, (size - inSize) * 100 / inSize);
  EXPECT_TRUE(readFile(dir.path("out")) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReferenceFile,
    testing::Values("words.b9.Z", "words.b10.Z", "words.b11.Z", "words.b12.Z", "words.b13.Z",
                    "words.b14.Z", "words.b15.Z", "words.b16.Z", "words.b10.other.Z",
                    "words.b11.other.Z", "words.b12.other.Z", "words.b13.other.Z",
                    "words.b14.other.Z", "words.nonblock12.Z", "words.nonblock16.Z",
                    "mixed.b12.Z", "mixed.b16.Z"),
    [](const testing::TestParamInfo<const char *> &param) {
      std::string name = param.param;
      for (char &c : name)
        if (c == '.') c = '_';
      return name;
    });

// Its longest strings are far longer than 8,000 bytes.
TEST(Zunpak, RestoresFortyMillionZeros) {
  if (!fixturesPresent()) return;
  TempDir dir;
  std::string in = fixturePath("lzw/zeros40M.b16.Z");
  RunResult r = zunpak({in, dir.path("zeros")});
  long inSize = static_cast<long>(fs::file_size(in));
  expectSuccess(r, in, dir.path("zeros"), 40000000, (40000000L - inSize) * 100 / inSize);
  EXPECT_TRUE(readFile(dir.path("zeros")) == std::string(40000000, '\0'));
}

TEST(Zunpak, RestoresTheSample) {
  TempDir dir;
  RunResult r = zunpak({sourcePath("samples/README.TXT.Z"), dir.path("README.TXT")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(dir.path("README.TXT")), 0u);
}

// Runs of NUL bytes: a stream of them keeps every damage check (a string
// of NUL bytes may be sent again, as a real writer does), so the restores
// below end without a damage message however their codes repeat.
std::vector<std::int32_t> runOfNul(int length) {
  std::vector<std::int32_t> codes = runOfA(length);
  codes[0] = 0;
  return codes;
}

std::string runOfNulText(int length) { return std::string(runOfAText(length).size(), '\0'); }

// A stream of exactly `inSize` bytes that decodes to `outSize`: a run of
// NUL bytes, then copies of entry 257 (two NUL bytes), then literal NULs.
std::string streamOfSizes(std::size_t inSize, std::size_t outSize) {
  for (int run = 2; run < 120; ++run) {
    std::size_t runBytes = runOfNulText(run).size();
    if (runBytes > outSize) break;
    for (std::size_t pairs = 0; runBytes + 2 * pairs <= outSize; ++pairs) {
      std::vector<std::int32_t> codes = runOfNul(run);
      codes.insert(codes.end(), pairs, 257);
      codes.insert(codes.end(), outSize - runBytes - 2 * pairs, 0);
      std::string s = packCodes(0x90, codes);
      if (s.size() == inSize) return s;
      if (s.size() < inSize) break;
    }
  }
  return std::string();
}

// The percentage: (output - input) x 100 / input, truncated toward zero.
TEST(Zunpak, ReportTable) {
  std::vector<std::int32_t> codes32k = runOfNul(255);
  codes32k.insert(codes32k.end(), 128, 0);
  std::string stream32k = packCodes(0x90, codes32k);
  long size32k = static_cast<long>(stream32k.size());
  struct Case {
    const char *what;
    std::string stream;
    long bytes;
    long percent;
  };
  const Case cases[] = {
      {"header only", std::string("\x1F\x9D\x90", 3), 0, -100},
      {"aaa", aaaStream(), 3, -50},
      {"1,000 into 2,500", streamOfSizes(1000, 2500), 2500, 150},
      {"1,000 into 999", streamOfSizes(1000, 999), 999, 0},
      {"32,768 bytes", stream32k, 32768, (32768 - size32k) * 100 / size32k},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.stream.empty()) << "no stream of that size";
    TempDir dir;
    writeFile(dir.path("in.Z"), c.stream);
    RunResult r = zunpak({"in.Z", "out"}, dir.root);
    expectSuccess(r, "in.Z", "out", c.bytes, c.percent);
    EXPECT_EQ(fs::file_size(dir.path("out")), static_cast<std::uintmax_t>(c.bytes));
  }
}

// The output is written in blocks of 16 transfers (262,144 bytes): sizes
// on either side of one block and two blocks and a transfer come out whole,
// into a file and onto standard output alike.
TEST(Zunpak, OutputsAroundTheWriteBlockSizeComeOutWhole) {
  const std::size_t block = 262144;
  const std::size_t sizes[] = {block - 1, block, block + 1, 2 * block + 16384};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<std::int32_t> codes = runOfNul(700);  // 245,350 NUL bytes
    std::string expected = runOfNulText(700);
    codes.insert(codes.end(), size - expected.size(), 0);
    expected.append(size - expected.size(), '\0');
    TempDir dir;
    std::string stream = packCodes(0x90, codes);
    writeFile(dir.path("in.Z"), stream);
    long inSize = static_cast<long>(stream.size());
    long percent = (static_cast<long>(size) - inSize) * 100 / inSize;
    expectSuccess(zunpak({"in.Z", "out"}, dir.root), "in.Z", "out", static_cast<long>(size), percent);
    EXPECT_TRUE(readFile(dir.path("out")) == expected);
    RunResult piped = zunpak({"in.Z", "-"}, dir.root);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected) << piped.out.size() << " bytes";
  }
}

const std::string kTooMany =
    std::string(kUsage) + "ZUNPAK: one file at a time: zunpak file.Z file (-t tests several)\n";

// "zunpak *.Z" under a shell: the second name is another input, not an
// output to write over, so three names or more open nothing.
TEST(Zunpak, MoreThanTwoNamesGiveTheUsageAndTouchNothing) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  writeFile(dir.path("b.Z"), aaaStream() + "b");
  writeFile(dir.path("c.Z"), aaaStream() + "c");
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"a.Z", "b.Z", "c.Z"}, {"a.Z", "b.Z", "c.Z", "d"}}) {
    expectFailure(zunpak(args, dir.root), kTooMany);
    EXPECT_EQ(readFile(dir.path("b.Z")), aaaStream() + "b");
    EXPECT_EQ(readFile(dir.path("c.Z")), aaaStream() + "c");
    EXPECT_FALSE(fileExists(dir.path("d")));
  }
}

// A pipe has no size in its status; the bytes read stand for it.
TEST(Zunpak, ReadsFromAPipe) {
  TempDir dir;
  RunResult r = runCommand({toolPath("zunpak"), "/dev/stdin", dir.path("a")}, aaaStream());
  expectSuccess(r, "/dev/stdin", dir.path("a"), 3, -50);
  EXPECT_EQ(readFile(dir.path("a")), "aaa");
}

// --- Usage and refusals --------------------------------------------------------

TEST(Zunpak, FewerThanTwoNamesGiveTheUsage) {
  expectFailure(zunpak({}), kUsage);
  // one name: what is missing, and the form
  expectFailure(zunpak({"a.Z"}),
                std::string(kUsage) + "ZUNPAK: the output's name is missing: zunpak file.Z file\n");
}

TEST(Zunpak, NamesOfOneFileAreRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  writeFile(dir.path("a.z"), aaaStream());
  fs::create_hard_link(dir.path("a.z"), dir.path("hard.z"));
  fs::create_symlink("a.z", dir.path("soft.z"));
  const std::pair<const char *, const char *> cases[] = {
      {"a.z", "A.Z"},          // equal as text, case ignored: nothing opened
      {"a.z", "a.z"},
      {"a.z", "./a.z"},        // one file by two paths
      {"a.z", dir.root.c_str()},
      {"a.z", "hard.z"},       // a hard link
      {"a.z", "soft.z"},       // a symbolic link to the input
      {"soft.z", "a.z"},
  };
  for (const auto &[in, out] : cases) {
    RunResult r = zunpak({in, out}, dir.root);
    SCOPED_TRACE(std::string(in) + " -> " + out);
    if (std::string(out) == dir.root) {
      // a folder is no file of the input: the output cannot be created
      expectFailure(r, "ZUNPAK: Can't create " + dir.root + "!\nZUNPAK: Is a directory\n");
      continue;
    }
    expectFailure(r, "ZUNPAK: Can't decompress a file to itself!\n");
    EXPECT_EQ(readFile(dir.path("a.z")), aaaStream());
  }
  EXPECT_FALSE(fileExists(dir.path("A.Z")));
}

TEST(Zunpak, TextCheckLetsAPathThrough) {
  TempDir dir;  // ./a.z differs from a.z as text; a.z does not exist
  expectFailure(zunpak({"a.z", "./a.z"}, dir.root),
                "ZUNPAK: Can't find/open a.z!\nZUNPAK: No such file or directory\n");
}

struct RefusalCase {
  const char *what;
  std::string input;  // bytes of in.Z; "-" for none, "/" for a folder
  std::string message;
  const char *name = "in.Z";  // the input as named on the command line
};

const std::string kNotCompressed = "ZUNPAK: in.Z is not a compressed file.\n";
const std::string kNoMemory = "ZUNPAK: Not enough memory to decompress file.\n";

std::vector<RefusalCase> refusals() {
  return {
      {"input missing", "-", "ZUNPAK: Can't find/open in.Z!\nZUNPAK: No such file or directory\n"},
      {"input is a folder", "/", "ZUNPAK: Can't read in.Z!\nZUNPAK: Is a directory\n"},
      // it opens, but its first read fails: the process's own memory at offset 0
      {"input unreadable", "-", "ZUNPAK: Can't read /proc/self/mem!\nZUNPAK: Input/output error\n",
       "/proc/self/mem"},
      {"empty input", "", kNotCompressed},
      {"one byte", "\x1F", kNotCompressed},
      {"gzip stream", std::string("\x1F\x8B\x08\x00", 4),
       kNotCompressed + "ZUNPAK: it is a gzip file; gzip -d restores it\n"},
      {"text", "hello, world\n", kNotCompressed},
      {"header cut after the magic", "\x1F\x9D",
       kNoMemory + "ZUNPAK: the header ends after its two magic bytes\n"},
      {"17-bit codes", "\x1F\x9D\x91\x61\x00",
       kNoMemory + "ZUNPAK: needs 17-bit codes; 8 to 16 are supported\n"},
      {"31-bit codes, block mode", "\x1F\x9D\x9F\x61\x00",
       kNoMemory + "ZUNPAK: needs 31-bit codes; 8 to 16 are supported\n"},
      {"7-bit codes", "\x1F\x9D\x87\x61\x00",
       kNoMemory + "ZUNPAK: needs 7-bit codes; 8 to 16 are supported\n"},
  };
}

// A refused input creates nothing: an existing output keeps its bytes and
// mode, and no other file appears beside it.
TEST(Zunpak, RefusedInputsLeaveTheOutputAsItWas) {
  for (const RefusalCase &c : refusals()) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", existing output" : ", no output"));
      TempDir dir;
      if (c.input == "/") fs::create_directory(dir.path("in.Z"));
      else if (c.input != "-") writeFile(dir.path("in.Z"), c.input);
      if (existing) {
        writeFile(dir.path("out"), "precious");
        fs::permissions(dir.path("out"), fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read);
      }
      RunResult r = zunpak({c.name, "out"}, dir.root);
      expectFailure(r, c.message);
      EXPECT_EQ(fileExists(dir.path("out")), existing);
      if (existing) {
        EXPECT_EQ(readFile(dir.path("out")), "precious");
        EXPECT_EQ(fs::status(dir.path("out")).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      }
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.root)) ++entries;
      EXPECT_EQ(entries, (c.input == "-" ? 0u : 1u) + (existing ? 1u : 0u));
    }
  }
}

// Reserved flag bits are named and the stream is decoded all the same.
TEST(Zunpak, ReservedHeaderFlagsWarnAndDecodeOn) {
  const std::pair<int, const char *> cases[] = {{0x20, "0x20"}, {0x40, "0x40"}, {0x60, "0x60"}};
  for (const auto &[flag, shown] : cases) {
    SCOPED_TRACE(shown);
    TempDir dir;
    std::string stream = aaaStream();
    stream[2] = static_cast<char>(stream[2] | flag);
    writeFile(dir.path("in.Z"), stream);
    RunResult r = zunpak({"in.Z", "out"}, dir.root);
    std::string warning =
        std::string("ZUNPAK: warning: in.Z sets reserved header flags ") + shown + "; decoding on\n";
    ASSERT_EQ(r.err.rfind(warning, 0), 0u) << r.err;
    expectSuccess(RunResult{r.status, r.out, r.err.substr(warning.size())}, "in.Z", "out", 3, -50);
    EXPECT_EQ(readFile(dir.path("out")), "aaa");
  }
}

TEST(Zunpak, OutputThatCannotBeCreated) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  expectFailure(zunpak({"a.Z", "no/such/folder/a"}, dir.root),
                "ZUNPAK: Can't create no/such/folder/a!\nZUNPAK: No such file or directory\n");
}

// Every request of the run (the decoder's blocks) may be the one that
// fails; each ends in the out-of-memory stop before anything is decoded,
// for a small input and for one large enough for large pages.
TEST(Zunpak, MemoryExhaustionStopsWithStatus90) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  // Literals whose pairs never repeat (a de Bruijn sequence of byte pairs),
  // so that no string is sent again: 20,000 bytes.
  std::vector<std::int32_t> literals;
  for (int a = 0; a < 256 && literals.size() < 20000; ++a) {
    literals.push_back(a);
    for (int b = a + 1; b < 256; ++b) literals.insert(literals.end(), {a, b});
  }
  literals.resize(20000);
  std::string large(literals.begin(), literals.end());
  writeFile(dir.path("large.Z"), packCodes(0x90, literals));
  for (const char *name : {"a.Z", "large.Z"}) {
    SCOPED_TRACE(name);
    int failing = 1;
    for (; failing < 100; ++failing) {
      RunResult r = zunpak({name, "out"}, dir.root, {"ZUNPAK_FAIL_ALLOC=" + std::to_string(failing)});
      if (r.status == 0) break;
      EXPECT_EQ(r.status, 90) << failing;
      EXPECT_EQ(r.err.find("Memory free"), std::string::npos) << failing;
      EXPECT_EQ(r.err.find("Decompressed"), std::string::npos) << failing;
    }
    // a stream takes the stack, the block of the large tables (spans,
    // strings held, window) and the input block
    EXPECT_GE(failing, 4);
    EXPECT_LT(failing, 100);
    EXPECT_TRUE(readFile(dir.path("out")) == (name[0] == 'a' ? std::string(3, 'a') : large));
  }
}

// --- Failures after decoding began -----------------------------------------------

TEST(Zunpak, InvalidDataFailsAndKeepsWhatWasWritten) {
  std::vector<std::int32_t> codes(20000, 'q');
  codes.push_back(257 + 20000);  // one above the next free code
  codes.insert(codes.end(), 100, 'r');
  TempDir dir;
  writeFile(dir.path("bad.Z"), packCodes(0x90, codes));
  RunResult r = zunpak({"bad.Z", "out"}, dir.root);
  expectLateFailure(r, "bad.Z");
  EXPECT_EQ(readFile(dir.path("out")), std::string(20000, 'q'));  // every byte before the damage
}

std::string gzipPath() {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/gzip";
    if (fileExists(path)) return path;
  }
  return "";
}

// What gzip -d writes for a damaged stream is what zunpak leaves: the
// bytes of every code before the first invalid one, wherever it falls in
// the transfer buffer.
TEST(Zunpak, DamagedStreamLeavesWhatGzipWrites) {
  std::string gzip = gzipPath();
  ASSERT_FALSE(gzip.empty()) << "gzip is missing (apt-get install gzip)";
  std::vector<std::int32_t> text;
  for (int i = 0; i < 40000; ++i) text.push_back("the quick brown fox "[i % 20]);
  std::vector<std::int32_t> bad = {97, 300};
  std::vector<std::int32_t> late = text;
  late.push_back(65535);
  std::vector<std::int32_t> run = runOfA(180);  // 16,290 bytes: the damage in the first buffer
  run.push_back(2000);
  // 605,550 bytes: past two whole blocks of output writes, inside the third.
  std::vector<std::int32_t> far = runOfA(1100);
  far.push_back(2000);
  const std::pair<const char *, std::vector<std::int32_t>> cases[] = {
      {"second code", bad},
      {"after 40,000 bytes", late},
      {"inside the first buffer", run},
      {"after 600,000 bytes", far}};
  for (const auto &[what, codes] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    std::string stream = packCodes(0x90, codes);
    writeFile(dir.path("bad.Z"), stream);
    RunResult g = runCommand({gzip, "-dc", dir.path("bad.Z")});
    ASSERT_NE(g.status, 0) << "gzip took the stream as sound";
    RunResult r = zunpak({"bad.Z", "out"}, dir.root);
    expectLateFailure(r, "bad.Z");
    EXPECT_TRUE(readFile(dir.path("out")) == g.out) << readFile(dir.path("out")).size() << " bytes";
  }
}

// The compressor writes streams of 8-bit codes too.
TEST(Zunpak, RestoresEightBitCodes) {
  TempDir dir;
  writeFile(dir.path("a.Z"), std::string("\x1F\x9D\x88\x61\xC2\x84\x09\x03", 8));
  expectSuccess(zunpak({"a.Z", "a"}, dir.root), "a.Z", "a", 4, -50);
  EXPECT_EQ(readFile(dir.path("a")), "aaaa");
}

TEST(Zunpak, TruncatedInputFailsAfterWritingTheWholeCodes) {
  std::string stream = packCodes(0x90, std::vector<std::int32_t>(30001, 'z'));
  stream.pop_back();  // the last code loses its high bits
  TempDir dir;
  writeFile(dir.path("cut.Z"), stream);
  RunResult r = zunpak({"cut.Z", "out"}, dir.root);
  expectLateFailure(r, "cut.Z");
  EXPECT_EQ(readFile(dir.path("out")), std::string(30000, 'z'));
}

// Cut exactly after a whole code, a stream looks like a shorter one.
TEST(Zunpak, StreamCutBetweenCodesSucceeds) {
  std::string stream = packCodes(0x90, std::vector<std::int32_t>(16, 0));  // two full groups of NUL bytes
  stream.resize(stream.size() - 9);
  TempDir dir;
  writeFile(dir.path("cut.Z"), stream);
  expectSuccess(zunpak({"cut.Z", "out"}, dir.root), "cut.Z", "out", 8, (8 - 12) * 100 / 12);
}

TEST(Zunpak, ReferenceStreamCutShortIsReported) {
  if (!fixturesPresent()) return;
  std::string whole = readFile(fixturePath("lzw/words.b16.Z"));
  TempDir dir;
  // 16-bit codes end on whole bytes: cutting one byte leaves 8 bits of a code
  writeFile(dir.path("cut.Z"), whole.substr(0, whole.size() - 1));
  expectLateFailure(zunpak({"cut.Z", "out"}, dir.root), "cut.Z");
}

TEST(Zunpak, FullDeviceNeverReportsSuccess) {
  ASSERT_TRUE(fileExists("/dev/full")) << "/dev/full is missing";
  TempDir dir;
  writeFile(dir.path("small.Z"), aaaStream());  // fits the stream's own buffer
  writeFile(dir.path("large.Z"), packCodes(0x90, std::vector<std::int32_t>(40000, 'x')));
  for (const char *in : {"small.Z", "large.Z"}) {
    RunResult r = zunpak({in, "/dev/full"}, dir.root);
    SCOPED_TRACE(in);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ZUNPAK: Can't write to /dev/full! (disk full?)\n"
                         "ZUNPAK: No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Decompressed"), std::string::npos);
  }
}

}  // namespace

namespace {

// --- Outputs that are .Z files, and -f ------------------------------------------

fs::perms modeOf(const std::string &path) { return fs::status(path).permissions(); }

// "zunpak a.Z b.Z" (a glob of two): b.Z, itself a .Z stream, is kept with
// its bytes and mode; -f replaces it.  Outputs of any other kind are
// replaced without -f, as a reinstall restores over its last copy.
TEST(ZunpakOutputs, AnOutputThatIsADotZFileIsReplacedOnlyWithF) {
  const fs::perms narrow = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char *what;
    std::string existing;
    bool kept;  // without -f
  } cases[] = {
      {".Z stream", aaaStream() + "b", true},
      {"the magic bytes alone", "\x1F\x9D", true},
      {"text", "old text\n", false},
      {"empty", "", false},
      {"one magic byte", "\x1F", false},
      {"gzip stream", "\x1F\x8B\x08", false},
  };
  for (const Case &c : cases) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (force ? ", -f" : ""));
      TempDir dir;
      writeFile(dir.path("a.Z"), aaaStream());
      writeFile(dir.path("b.Z"), c.existing);
      fs::permissions(dir.path("b.Z"), narrow);
      std::vector<std::string> args = {"a.Z", "b.Z"};
      if (force) args.insert(args.begin(), "-f");
      RunResult r = zunpak(args, dir.root);
      if (c.kept && !force) {
        expectFailure(r, "ZUNPAK: Won't replace b.Z: it is a compressed file (-f replaces it)!\n");
        EXPECT_EQ(readFile(dir.path("b.Z")), c.existing);
        EXPECT_EQ(modeOf(dir.path("b.Z")), narrow);
      } else {
        expectSuccess(r, "a.Z", "b.Z", 3, -50);
        EXPECT_EQ(readFile(dir.path("b.Z")), "aaa");
      }
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.root)) ++entries;
      EXPECT_EQ(entries, 2u) << "no temporary left behind";
    }
  }
}

// A link to a .Z file is protected like the file; standard output and
// devices are written as they are.
TEST(ZunpakOutputs, LinksFollowedDevicesAndStandardOutputWritten) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  writeFile(dir.path("b.Z"), aaaStream());
  fs::create_symlink("b.Z", dir.path("link"));
  expectFailure(zunpak({"a.Z", "link"}, dir.root),
                "ZUNPAK: Won't replace link: it is a compressed file (-f replaces it)!\n");
  EXPECT_EQ(readFile(dir.path("b.Z")), aaaStream());
  EXPECT_EQ(zunpak({"a.Z", "/dev/null"}, dir.root).status, 0);
  RunResult piped = zunpak({"a.Z", "-"}, dir.root);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "aaa");
}

// --- Options ------------------------------------------------------------------

// An argument beginning with "-" is an option wherever it stands; an
// unknown one gives the usage, names it, and opens nothing.
TEST(ZunpakOptions, UnknownOptionsOpenNothing) {
  const std::pair<std::vector<std::string>, const char *> cases[] = {
      {{"-k", "a.Z", "out"}, "-k"},     {{"a.Z", "out", "-x"}, "-x"},
      {{"-fq", "a.Z", "out"}, "-q"},    {{"--force", "a.Z", "out"}, "--force"},
      {{"a.Z", "--stdout"}, "--stdout"}, {{"-", "-", "-d"}, "-d"},
  };
  for (const auto &[args, shown] : cases) {
    SCOPED_TRACE(shown);
    TempDir dir;
    writeFile(dir.path("a.Z"), aaaStream());
    expectFailure(zunpak(args, dir.root),
                  std::string(kUsage) + "ZUNPAK: unknown option " + shown + "\n");
    EXPECT_FALSE(fileExists(dir.path("out")));
    EXPECT_FALSE(fileExists(dir.path("a")));
  }
}

// Options before, among or after the names; "--" ends them, so a name
// may begin with "-".
TEST(ZunpakOptions, OptionsStandAnywhereAndDoubleDashEndsThem) {
  const std::vector<std::string> forms[] = {
      {"-f", "a.Z", "out"}, {"a.Z", "-f", "out"}, {"a.Z", "out", "-f"}, {"--", "a.Z", "out"},
  };
  for (const std::vector<std::string> &args : forms) {
    TempDir dir;
    writeFile(dir.path("a.Z"), aaaStream());
    writeFile(dir.path("out"), aaaStream());  // a .Z file: -f is needed where given
    RunResult r = zunpak(args, dir.root);
    bool forced = std::find(args.begin(), args.end(), "-f") != args.end();
    EXPECT_EQ(r.status, forced ? 0 : 1) << r.err;
    EXPECT_EQ(readFile(dir.path("out")), forced ? "aaa" : aaaStream());
  }
  TempDir dir;
  writeFile(dir.path("-c.Z"), aaaStream());
  expectSuccess(zunpak({"--", "-c.Z", "-f"}, dir.root), "-c.Z", "-f", 3, -50);
  EXPECT_EQ(readFile(dir.path("-f")), "aaa");
  // without "--", -c.Z is a group of letters with an unknown one in it
  expectFailure(zunpak({"-c.Z"}, dir.root), std::string(kUsage) + "ZUNPAK: unknown option -.\n");
}

TEST(ZunpakOptions, HelpAndVersion) {
  for (const char *help : {"-h", "--help"}) {
    RunResult r = zunpak({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    for (const char *option : {"-f", "-c", "-t", "--salvage", "--version"})
      EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << option;
  }
  RunResult v = zunpak({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "zunpak 1.00\n");
}

// -c restores to standard output, one name; the report goes to standard
// error.  A damaged stream gives what gzip -d gives, and status 1.
TEST(ZunpakOptions, DashCRestoresToStandardOutput) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  RunResult r = zunpak({"-c", "a.Z"}, dir.root);
  expectSuccess(r, "a.Z", "-", 3, -50);
  EXPECT_EQ(r.out, "aaa");
  RunResult joined = zunpak({"a.Z", "-fc"}, dir.root);
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out, "aaa");
  const std::string oneName = std::string(kUsage) + "ZUNPAK: -c takes one name: zunpak -c file.Z > file\n";
  expectFailure(zunpak({"-c"}, dir.root), oneName);
  expectFailure(zunpak({"-c", "a.Z", "b"}, dir.root), oneName);
  EXPECT_FALSE(fileExists(dir.path("b")));
}

TEST(ZunpakOptions, DashCWithDamagedInputGivesWhatGzipGives) {
  std::string gzip = gzipPath();
  ASSERT_FALSE(gzip.empty()) << "gzip is missing (apt-get install gzip)";
  std::vector<std::int32_t> codes = runOfA(400);  // 80,200 bytes, then a code not yet defined
  codes.push_back(3000);
  TempDir dir;
  writeFile(dir.path("bad.Z"), packCodes(0x90, codes));
  RunResult g = runCommand({gzip, "-dc", dir.path("bad.Z")});
  ASSERT_NE(g.status, 0);
  RunResult r = zunpak({"-c", "bad.Z"}, dir.root);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out == g.out) << r.out.size() << " bytes, gzip " << g.out.size();
  EXPECT_NE(r.err.find("ZUNPAK: bad.Z "), std::string::npos) << r.err;
}

// -t and --salvage: the names are checked here before the work is handed
// on; a salvage never writes over its input or over a .Z file.
TEST(ZunpakOptions, TestAndSalvageCheckTheirNames) {
  TempDir dir;
  writeFile(dir.path("a.Z"), aaaStream());
  writeFile(dir.path("b.Z"), aaaStream() + "b");
  const std::string usage = kUsage;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-t"}, usage + "ZUNPAK: -t needs the files to test: zunpak -t file.Z...\n"},
      {{"-t", "-c", "a.Z"},
       usage + "ZUNPAK: -t tests and writes nothing: it goes with neither -c nor --salvage\n"},
      {{"--salvage", "a.Z"}, usage + "ZUNPAK: --salvage takes two names: zunpak --salvage damaged.Z file\n"},
      {{"--salvage", "a.Z", "x", "y"},
       usage + "ZUNPAK: --salvage takes two names: zunpak --salvage damaged.Z file\n"},
      {{"--salvage", "-c", "a.Z", "x"},
       usage + "ZUNPAK: --salvage -c takes one name: zunpak --salvage -c damaged.Z > file\n"},
      {{"--salvage", "a.Z", "./a.Z"}, "ZUNPAK: Can't decompress a file to itself!\n"},
      {{"--salvage", "a.Z", "A.Z"}, "ZUNPAK: Can't decompress a file to itself!\n"},
      {{"--salvage", "a.Z", "b.Z"}, "ZUNPAK: Won't replace b.Z: it is a compressed file (-f replaces it)!\n"},
  };
  for (const auto &[args, message] : cases) {
    std::string shown;
    for (const std::string &arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    expectFailure(zunpak(args, dir.root), message);
    EXPECT_EQ(readFile(dir.path("a.Z")), aaaStream());
    EXPECT_EQ(readFile(dir.path("b.Z")), aaaStream() + "b");
    EXPECT_FALSE(fileExists(dir.path("x")));
  }
}

}  // namespace
