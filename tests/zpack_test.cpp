// The zpack command: usage, options, the safety checks against packing a
// file onto itself, read and write failures, and streams that other
// readers of the format take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testdirs.h"

namespace {

// Without `cwd` the tests pass full paths from dir.path. Those that use bare names, such as
// "a.txt", must pass the scratch folder's root.
RunResult zpack(const std::vector<std::string> &args, const std::string &cwd = "") {
  std::vector<std::string> argv{toolPath("zpack")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, "", cwd);
}

// A text shorter than the prefix compares as unequal and does not throw, so an empty error output
// simply fails the check.
bool startsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A failure: status 1, nothing on standard output, exactly `message` on
// standard error.
void expectFailure(const RunResult &r, const std::string &message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, message);
}

// Returns the first gzip found in the usual folders, or an empty string, which the test that needs
// it has to check before running it.
std::string gzipPath() {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/gzip";
    if (fileExists(path)) return path;
  }
  return "";
}

// The same text at each call, so a test may build it again to compare. As 37 and 1000 share no
// factor, the numbers run through 1000 different values (0, 37, 74 and on) before the lines
// repeat, and the 3000 lines hold that cycle three times.
std::string sampleText() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i * 37 % 1000) + " of the sample\n";
  return s;
}

TEST(ZpackUsage, FewerThanTwoNames) {
  TempDir dir;
  writeFile(dir.path("a"), "abc");
  // The value of -b must not be counted as a name: "-b 12 a" still has one name and "-b12" has
  // none.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {dir.path("a")}, {"-b", "12", dir.path("a")}, {"-b12"}}) {
    RunResult r = zpack(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(startsWith(r.err, "\nPELLORIN COMPRESSOR, version 1.00\n")) << r.err;
    EXPECT_NE(r.err.find("\tZPACK [-f] [-b BITS] inputfile outputfile\n"), std::string::npos);
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// The width is checked before the files: a bad one leaves no output, although the input is there
// and could be packed. The whole value must be a number, so "12x" is refused and not read as 12.
TEST(ZpackUsage, BadWidthIsRefusedBeforeAnyFile) {
  TempDir dir;
  writeFile(dir.path("in"), "abc");
  struct Case {
    std::vector<std::string> args;
    const char *shown;
  } cases[] = {
      {{"-b", "8"}, "8"},     {{"-b", "17"}, "17"},  {{"-b", "x"}, "x"},
      {{"-b", "12x"}, "12x"}, {{"-b", "-9"}, "-9"},  {{"-b", ""}, ""},
      {{"-b0"}, "0"},         {{"-b"}, "(none)"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // Adds the two names except after a bare "-b", which would take the first of them as its width
    // and hide the "(none)" case. "-b0" is also a single argument, but it carries its value, so it
    // gets the names.
    if (args.size() == 2 || args[0] != "-b") {
      args.push_back(dir.path("in"));
      args.push_back(dir.path("out"));
    }
    RunResult r = zpack(args);
    expectFailure(r, std::string("ZPACK: Bad code width ") + c.shown + "! Give 9 to 16 bits.\n");
    EXPECT_FALSE(fileExists(dir.path("out"))) << c.shown;
  }
}

TEST(ZpackPack, WritesTheReferenceStreams) {
  // Without the fixtures the test returns and passes with nothing compared.
  if (!fixturesPresent()) return;
  TempDir dir;
  const std::string words = fixturePath("lzw/words.txt");
  struct Case {
    std::vector<std::string> options;
    // The first case gives no width and is held against the 16-bit stream, which fixes 16 as the
    // default.
    const char *reference;
  } cases[] = {
      {{}, "lzw/words.b16.Z"},
      {{"-b", "12"}, "lzw/words.b12.Z"},
      {{"-b9"}, "lzw/words.b9.Z"},
      {{"-b", "14"}, "lzw/words.b14.Z"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(words);
    args.push_back(dir.path("out.Z"));
    RunResult r = zpack(args);
    std::string expected = readFile(fixturePath(c.reference));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(readFile(dir.path("out.Z")) == expected) << c.reference;
    // Repeats the command's arithmetic in whole numbers, with the fraction dropped: an output of
    // 100,000 bytes from 300,000 would give 200000 * 100 / 300000 = 66. The 300,000 is the size of
    // words.txt and must follow it if the fixture changes.
    long saved = (300000L - static_cast<long>(expected.size())) * 100 / 300000L;
    EXPECT_EQ(r.err, "Compressed " + words + " to " + dir.path("out.Z") + "!  (300000 bytes to " +
                         std::to_string(expected.size()) + " bytes, " + std::to_string(saved) +
                         "% saved)\n");
  }
}

TEST(ZpackPack, EmptyInputGivesTheHeaderAlone) {
  TempDir dir;
  writeFile(dir.path("empty"), "");
  RunResult r = zpack({dir.path("empty"), dir.path("empty.Z")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two magic bytes and the byte that holds the block mode flag and the width: 0x80 + 16 is
  // 0x90. The output is larger than the input here, yet the report must say 0% and neither divide
  // by zero nor go negative.
  EXPECT_EQ(readFile(dir.path("empty.Z")), std::string("\x1F\x9D\x90", 3));
  EXPECT_NE(r.err.find("(0 bytes to 3 bytes, 0% saved)\n"), std::string::npos) << r.err;
}

// "zpack *.txt" under a shell: the second name is another input, so three
// names or more give the usage and touch nothing.
TEST(ZpackUsage, MoreThanTwoNamesTouchNothing) {
  TempDir dir;
  writeFile(dir.path("a.txt"), "first");
  writeFile(dir.path("b.txt"), "second");
  writeFile(dir.path("c.txt"), "third");
  // In all three cases b.txt stands where the output's name would be, so it is the file that would
  // be lost if the extra names were ignored. The last case checks the same with a joined width and
  // four names.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"a.txt", "b.txt", "c.txt"}, {"-b", "12", "a.txt", "b.txt", "c.txt"},
        {"-b9", "a.txt", "b.txt", "c.txt", "d"}}) {
    RunResult r = zpack(args, dir.root);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(startsWith(r.err, "\nPELLORIN COMPRESSOR, version 1.00\n")) << r.err;
    EXPECT_EQ(readFile(dir.path("b.txt")), "second");
    EXPECT_EQ(readFile(dir.path("c.txt")), "third");
    EXPECT_FALSE(fileExists(dir.path("d")));
  }
}

// Read from a pipe, whose size is unknown, the stream is the one the file
// itself gives: the compressor is told to expect a large input.
TEST(ZpackPack, APipeCompressesAsWellAsTheFile) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 40; ++i) input += sampleText();  // about 1.3 MB of text
  writeFile(dir.path("in"), input);
  ASSERT_EQ(zpack({dir.path("in"), dir.path("file.Z")}).status, 0);
  // The name "-" stands for standard input, which runCommand fills with the same bytes that the
  // file holds. The report then uses "-" as the input's name.
  RunResult piped = runCommand({toolPath("zpack"), "-", dir.path("pipe.Z")}, input);
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Compared as a truth value, so a mismatch does not print the two binary streams.
  EXPECT_TRUE(readFile(dir.path("pipe.Z")) == readFile(dir.path("file.Z")));
  EXPECT_NE(piped.err.find("Compressed - to "), std::string::npos) << piped.err;
}

TEST(ZpackPack, ZunpakRestoresWhatZpackWrote) {
  TempDir dir;
  std::string input = sampleText();
  writeFile(dir.path("in"), input);
  ASSERT_EQ(zpack({"-b", "11", dir.path("in"), dir.path("in.Z")}).status, 0);
  // zunpak is given no width: it has to find the 11 bits in the stream itself.
  RunResult r = runCommand({toolPath("zunpak"), dir.path("in.Z"), dir.path("back")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(dir.path("back")) == input);
}

// --- Safety checks -----------------------------------------------------------

// Every way of naming the input twice is refused before the output is
// opened, so the input stays whole.
TEST(ZpackSafety, OneFileUnderTwoNames) {
  TempDir dir;
  const std::string content = sampleText();
  writeFile(dir.path("data.txt"), content);
  // A hard link and a symbolic link have names that differ from the input's, so comparing names
  // cannot catch them; the check has to recognise the file behind the name.
  ASSERT_EQ(link(dir.path("data.txt").c_str(), dir.path("hard.txt").c_str()), 0);
  ASSERT_EQ(symlink(dir.path("data.txt").c_str(), dir.path("soft.txt").c_str()), 0);
  // "DATA.TXT" is refused as well, so names that differ in case alone count as one file. The last
  // pair turns the link round and makes it the input.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"data.txt", "data.txt"}, {"data.txt", "DATA.TXT"}, {"data.txt", "./data.txt"},
      {"data.txt", dir.path("data.txt")}, {"data.txt", "hard.txt"}, {"data.txt", "soft.txt"},
      {"soft.txt", "data.txt"},
  };
  for (const auto &[in, out] : pairs) {
    // Run inside the folder so that the relative names and the full path in the list lead to the
    // same file.
    RunResult r = zpack({in, out}, dir.root);
    expectFailure(r, "ZPACK: Can't compress a file to itself!\n");
    // Checked after each pair, because opening the output first would already have emptied the
    // input.
    EXPECT_TRUE(readFile(dir.path("data.txt")) == content) << in << " / " << out;
  }
}

TEST(ZpackSafety, FailuresAreReported) {
  TempDir dir;
  writeFile(dir.path("in"), sampleText());
  expectFailure(zpack({dir.path("missing"), dir.path("out")}),
                "ZPACK: Can't find/open " + dir.path("missing") + "!\nZPACK: No such file or directory\n");
  // An input that cannot be opened must not leave an empty output behind.
  EXPECT_FALSE(fileExists(dir.path("out")));
  expectFailure(zpack({dir.path("in"), dir.path("no/such/dir")}),
                "ZPACK: Can't create " + dir.path("no/such/dir") + "!\nZPACK: No such file or directory\n");
  // A folder opens for reading, but cannot be read; the output is given up.
  expectFailure(zpack({dir.root, dir.path("out")}),
                "ZPACK: Can't read " + dir.root + "!\nZPACK: Is a directory\n");
  EXPECT_FALSE(fileExists(dir.path("out")));
}

// /dev/full takes no byte: a small stream fails when it is flushed at the
// close, a large one at a write; neither may end in success.
TEST(ZpackSafety, FullDeviceIsAWriteFailure) {
  ASSERT_TRUE(fileExists("/dev/full")) << "/dev/full is missing";
  TempDir dir;
  writeFile(dir.path("small"), "abcabcabc");
  // A fixed seed gives the same bytes in each run. Random bytes hardly compress, so the large
  // input yields a stream far too big to wait in a buffer until the close.
  std::mt19937 random(4);
  std::string large(400000, '\0');
  for (char &c : large) c = static_cast<char>(random());
  writeFile(dir.path("large"), large);
  for (const char *name : {"small", "large"}) {
    expectFailure(zpack({dir.path(name), "/dev/full"}),
                  "ZPACK: Can't write to /dev/full! (disk full?)\nZPACK: No space left on device\n");
  }
}

// --- Other readers -------------------------------------------------------------

TEST(ZpackInterop, GzipReadsEveryWidth) {
  // A missing gzip fails this test, unlike the missing fixtures elsewhere in these tests, which
  // let it pass.
  ASSERT_FALSE(gzipPath().empty()) << "gzip is missing (apt-get install gzip)";
  TempDir dir;
  // Text, random bytes, the same text again and a long run of one byte compress very differently,
  // so the code table built on one part suits the next one badly.
  std::string input = sampleText();
  std::mt19937 random(9);
  for (int i = 0; i < 150000; ++i) input.push_back(static_cast<char>(random()));
  input += sampleText();
  input += std::string(70000, 'q');
  writeFile(dir.path("in"), input);
  // These are the widths that zpack accepts, both ends included.
  for (int bits = 9; bits <= 16; ++bits) {
    std::string out = dir.path("in." + std::to_string(bits) + ".Z");
    RunResult packed = zpack({"-b", std::to_string(bits), dir.path("in"), out});
    ASSERT_EQ(packed.status, 0) << packed.err;
    RunResult r = runCommand({gzipPath(), "-dc", out});
    EXPECT_EQ(r.status, 0) << bits << ": " << r.err;
    EXPECT_TRUE(r.out == input) << bits;
  }
}

// --- Outputs that are no .Z files, and -f ---------------------------------------

// "zpack a.txt b.txt" (a glob of two): b.txt is no .Z stream and is kept
// with its bytes and mode; -f replaces it.  An output that is a .Z stream
// (an earlier run's) is replaced without -f.
TEST(ZpackOutputs, AnOutputThatIsNoDotZFileIsReplacedOnlyWithF) {
  namespace fs = std::filesystem;
  // A mode of 0600, set on b.txt before the run, so that the refusal can be shown to leave the
  // permissions as they were, not just the bytes.
  const fs::perms narrow = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char *what;
    std::string existing;
    // The contents that are kept show how close a file may come: one magic byte alone is not
    // enough, and a gzip stream shares the first byte, 1F, but not the second.
    bool kept;  // without -f
  } cases[] = {
      {"text", "second\n", true},
      {"empty", "", true},
      {"one magic byte", "\x1F", true},
      {"gzip stream", "\x1F\x8B\x08", true},
      {".Z stream", std::string("\x1F\x9D\x90\x61\x02\x02", 6), false},
  };
  for (const Case &c : cases) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (force ? ", -f" : ""));
      TempDir dir;
      writeFile(dir.path("a.txt"), "first");
      writeFile(dir.path("b.txt"), c.existing);
      fs::permissions(dir.path("b.txt"), narrow);
      std::vector<std::string> args = {"a.txt", "b.txt"};
      // Put after the names on purpose: options are accepted there too.
      if (force) args.push_back("-f");
      RunResult r = zpack(args, dir.root);
      if (c.kept && !force) {
        expectFailure(r, "ZPACK: Won't replace b.txt: it is not a compressed file (-f replaces it)!\n");
        EXPECT_EQ(readFile(dir.path("b.txt")), c.existing);
        EXPECT_EQ(fs::status(dir.path("b.txt")).permissions(), narrow);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir.path("b.txt")).substr(0, 2), "\x1F\x9D");
      }
      // Counts what is in the folder after success and refusal alike. Only a.txt and b.txt may be
      // there, so a temporary file left by either path makes the count 3.
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir.root)) ++entries;
      EXPECT_EQ(entries, 2u) << "no temporary left behind";
    }
  }
}

// --- Options ------------------------------------------------------------------

TEST(ZpackOptions, UnknownOptionsOpenNothing) {
  // In "-fx" the letters are taken one by one: f is known, so the complaint names "-x" and not the
  // whole argument. "-k" stands after both names and must still stop the run before a.Z is made.
  const std::pair<std::vector<std::string>, const char *> cases[] = {
      {{"-d", "a", "a.Z"}, "-d"}, {{"a", "a.Z", "-k"}, "-k"}, {{"-fx", "a", "a.Z"}, "-x"},
      {{"--best", "a", "a.Z"}, "--best"},
  };
  for (const auto &[args, shown] : cases) {
    SCOPED_TRACE(shown);
    TempDir dir;
    writeFile(dir.path("a"), "abc");
    RunResult r = zpack(args, dir.root);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(startsWith(r.err, "\nPELLORIN COMPRESSOR, version 1.00\n")) << r.err;
    EXPECT_NE(r.err.find(std::string("\nZPACK: unknown option ") + shown + "\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fileExists(dir.path("a.Z")));
  }
}

// Options anywhere, letters joined, "--" before names that begin with
// "-"; -c writes the stream to standard output.
TEST(ZpackOptions, FormsOfTheCommandLine) {
  if (!fixturesPresent()) return;
  const std::string words = fixturePath("lzw/words.txt");
  const std::string b12 = readFile(fixturePath("lzw/words.b12.Z"));
  TempDir dir;
  // In "-fb 12" the b ends its group and takes the next argument as its width; in "-fb12" it takes
  // the rest of its own. The runs share out.Z, and the second has no -f: it may replace the file
  // because the first left a .Z stream there.
  const std::vector<std::string> forms[] = {
      {"-b", "12", words, "out.Z"}, {words, "-b12", "out.Z"}, {words, "out.Z", "-fb", "12"},
      {"-fb12", "--", words, "out.Z"},
  };
  for (const std::vector<std::string> &args : forms) {
    RunResult r = zpack(args, dir.root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(dir.path("out.Z")) == b12);
  }
  RunResult c = zpack({"-cb", "12", words}, dir.root);
  EXPECT_EQ(c.status, 0) << c.err;
  // The stream has standard output to itself. The report goes to standard error, where "-" stands
  // for the output's name.
  EXPECT_TRUE(c.out == b12);
  EXPECT_NE(c.err.find(" to -!  (300000 bytes to "), std::string::npos) << c.err;
  writeFile(dir.path("-in"), "dash");
  // After "--" both names are taken as files although they begin with a dash; without it "-in"
  // would be read as option letters.
  EXPECT_EQ(zpack({"--", "-in", "-out"}, dir.root).status, 0);
  EXPECT_TRUE(fileExists(dir.path("-out")));
  // -c goes with exactly one name: none at all and a second one for the output get the same hint.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-c"}, {"-c", words, "x.Z"}}) {
    RunResult bad = zpack(args, dir.root);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("\nZPACK: -c takes one name: zpack -c file > file.Z\n"), std::string::npos);
  }
  // A single name without -c gets a different hint, about the output that is missing, placed after
  // the usage text.
  RunResult one = zpack({words}, dir.root);
  EXPECT_NE(one.err.find(")\nZPACK: the output's name is missing: zpack file file.Z\n"),
            std::string::npos) << one.err;
}

TEST(ZpackOptions, HelpAndVersion) {
  for (const char *help : {"-h", "--help"}) {
    RunResult r = zpack({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(r.out, "\nPELLORIN COMPRESSOR, version 1.00\n")) << r.out;
    // Looks for the options with two spaces in front, as they stand in the help's list, so a
    // mention in the usage line alone does not satisfy the check.
    for (const char *option : {"-b BITS", "-f", "-c", "--version"})
      EXPECT_NE(r.out.find(std::string("  ") + option), std::string::npos) << option;
  }
  RunResult v = zpack({"--version"});
  EXPECT_EQ(v.out, "zpack 1.00\n");
}

}  // namespace
