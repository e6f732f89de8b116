// zmsg: what the compiler writes the reader reads back, byte for byte and
// language by language; its source errors; show and list as a host would.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "msg/language.h"
#include "msg/msgfile.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

// The exit status the tests expect when the library ends in its fatal stop. It differs from the 1
// that a user's mistake gives, so a test can tell the two endings apart by status alone.
const int kFatalStatus = 90;

// Runs the built tool with the scratch folder as its working directory, so plain names such as
// APP.MSG in `args` and in the expected messages mean files written through `here`. `env` takes
// NAME=value strings, for example MCVPATH=texts.
RunResult zmsg(const std::vector<std::string> &args, const InTempDir &here,
               const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {toolPath("zmsg")};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, "", here.dir.root, env);
}

// The gaps here are what the other tests lean on: message 1 has no French/ANSI text, message 2 has
// English alone under a lower-case name, message 3 is skipped, and message 4 gives French before
// English and has no French/TTY text. The doubled backslashes leave the escapes for zmsg to
// decode, not for the C++ compiler. The last four characters matter too:
// UserMistakesAreMessagesWithoutAFatalStop expects numbers that come from them.
const char *kThreeLanguages =
    "# Installer messages, three languages\n"
    "language English/ANSI\n"
    "language French/ANSI\n"
    "language French/TTY\n"
    "\n"
    "message 0\n"
    "  English/ANSI \"Insert disk %d\\n\"\n"
    "  French/ANSI  \"Ins\\x82rez la disquette %d\\n\"\n"
    "  French/TTY   \"Inserez la disquette %d\\n\"\n"
    "message 1\n"
    "  English/ANSI \"Copying files...\"\n"
    "               \" please wait\\n\"\n"
    "  French/TTY   \"Copie en cours\\n\"\n"
    "message 2\n"
    "  english/ansi \"Only English\"\n"
    "message 4\n"
    "  French/ANSI  \"\\e[1mGras\\e[0m\\0\"\n"
    "  English/ANSI \"\\e[1mBold\\e[0m\\0\"\n";

// What each host language gets for messages 0-4 ("<stop>": no text to read).
const std::string kBold = std::string("\x1b[1mBold\x1b[0m", 12) + std::string(1, '\0');
// The twelve bytes of escapes and letters are followed by a NUL, added on its own, because message
// 4 ends in \0. That makes the 13 bytes which `list` reports for it.
const std::string kGras = std::string("\x1b[1mGras\x1b[0m", 12) + std::string(1, '\0');

// Shows the fall-back rule by its results. French/TTY has no message 4 and gets the French/ANSI
// text, but French/ANSI has no message 1 and gets English, not the French/TTY text "Copie en
// cours". English/TTY is not in the file at all and reads as English/ANSI. A change to a text in
// kThreeLanguages must be followed here.
std::vector<std::pair<std::string, std::vector<std::string>>> expectedReads() {
  const std::string none = "<stop>";
  return {
      {"English/ANSI", {"Insert disk %d\n", "Copying files... please wait\n", "Only English", none, kBold}},
      {"French/ANSI", {"Ins\x82rez la disquette %d\n", "Copying files... please wait\n", "Only English", none, kGras}},
      {"French/TTY", {"Inserez la disquette %d\n", "Copie en cours\n", "Only English", none, kGras}},
      {"English/TTY", {"Insert disk %d\n", "Copying files... please wait\n", "Only English", none, kBold}},
  };
}

// Four languages of the host against three in the file: English/TTY has no texts of its own, so
// reading under it depends on the fall-back.
const std::vector<std::string> kHostLanguages = {"English/ANSI", "French/ANSI", "French/TTY", "English/TTY"};

TEST(Zmsg, ThreeLanguagesReadBackWithFallBacksThroughTheCommand) {
  InTempDir here;
  here.write("app.txt", kThreeLanguages);
  here.write("TELVANE.CFG", languageConfig(kHostLanguages));
  RunResult built = zmsg({"build", "app.txt", "APP.MSG"}, here);
  ASSERT_EQ(built.status, 0) << built.err;
  for (const auto &[language, texts] : expectedReads()) {
    // Runs one past the highest message, 4, so the skipped number 3 is read as well. Each read is
    // a process of its own, and nothing carries over from one language to the next.
    for (int n = 0; n < 5; ++n) {
      RunResult r = zmsg({"show", "-l", language, "APP.MSG", std::to_string(n)}, here);
      // Message 3 is the one entry marked "<stop>", which is why the expected error can hold the
      // number 3 as it stands.
      if (texts[n] == "<stop>") {
        EXPECT_EQ(r.status, 1) << language << " " << n;
        EXPECT_EQ(r.err, "ZMSG: message 3 of APP.MSG has no text in any language\n");
        EXPECT_FALSE(fileExists(here.path("CATASTRO.TXT")));
      } else {
        EXPECT_EQ(r.status, 0) << language << " " << n << ": " << r.err;
        EXPECT_EQ(r.out, texts[n]) << language << " " << n;
      }
    }
  }
}

TEST(Zmsg, ThreeLanguagesReadBackWithFallBacksThroughTheLibrary) {
  InTempDir here;
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "APP.MSG"}, here).status, 0);
  here.write("TELVANE.CFG", languageConfig(kHostLanguages));
  // The order counts: TELVANE.CFG must be on disk before it is read here, and the languages must
  // be known before findLanguage looks them up below. Unlike the show command, the library runs
  // inside the test process, so its state lasts through the loops.
  readLanguageConfig();
  INIMSG(256);
  MessageFile *file = openMessageFile("APP.MSG");
  EXPECT_EQ(messageLanguageMismatch, 0);
  EXPECT_EQ(file->trailer.languageTotal, 3);
  // The count is the highest number plus one, so the skipped message 3 is included: 0 to 4 makes
  // 5.
  EXPECT_EQ(file->trailer.messageTotal, 5);
  for (const auto &[language, texts] : expectedReads()) {
    // The language is a global that readMessage goes by; it takes no language argument. It has to
    // be set before the reads of each group.
    currentLanguage = findLanguage(language.c_str());
    for (int n = 0; n < 5; ++n) {
      // There is no text to hand back for message 3, and the command's test above covers what the
      // user is told about it.
      if (texts[n] == "<stop>") continue;
      const char *text = readMessage(static_cast<std::int16_t>(n));
      // The length is passed along because message 4 ends in a NUL. Built from the pointer alone,
      // the string would lose that byte and the comparison would fail.
      EXPECT_EQ(std::string(text, messageLength()), texts[n]) << language << " " << n;
    }
  }
  closeMessageFile(file);
}

// Spells out the file with one language. The texts take bytes 0 to 4, the name with its closing
// NUL 5 to 17, and the pointer array starts at 18. Three messages have four pointers, 0, 2, 2, 5:
// a text runs from its own pointer to the next one, so message 1, which has no text, runs from 2
// to 2. The trailer gives the places of the language list, the length table (0, as there is none)
// and the pointer array, then the two counts.
TEST(Zmsg, OneLanguageLayoutIsExact) {
  InTempDir here;
  here.write("one.txt",
             "language English/ANSI\n"
             "message 0\nEnglish/ANSI \"ab\"\n"
             "message 1\n"
             "message 2\nEnglish/ANSI \"cde\"\n");
  ASSERT_EQ(zmsg({"build", "one.txt", "ONE.MSG"}, here).status, 0);
  std::string expected = "abcde" + std::string("English/ANSI", 13) + le32(0) + le32(2) + le32(2) +
                         le32(5) + messageTrailer(5, 0, 18, 1, 3);
  EXPECT_EQ(readFile(here.path("ONE.MSG")), expected);
}

// With two languages a length table joins the layout. Texts are stored in the order of the
// language lines, not of the source, so message 0 becomes "a" then "bb". Pointers 0, 3, 3, 6 bound
// the messages, and the table splits them: 1 and 2, 0 and 0, 0 and 3. The text "" of message 1
// leaves the same zero length as a text that was not given. The names take 14 bytes from 6, the
// four pointers 16 bytes from 20, and so the table lies at 36.
TEST(Zmsg, SeveralLanguageLayoutIsExact) {
  InTempDir here;
  here.write("two.txt",
             "language A/ANSI\nlanguage B/ANSI\n"
             "message 0\nB/ANSI \"bb\"\nA/ANSI \"a\"\n"
             "message 1\nA/ANSI \"\"\n"
             "message 2\nB/ANSI \"xyz\"\n");
  ASSERT_EQ(zmsg({"build", "two.txt", "TWO.MSG"}, here).status, 0);
  std::string expected = "abbxyz" + std::string("A/ANSI\0B/ANSI", 14) + le32(0) + le32(3) + le32(3) +
                         le32(6) + le16(1) + le16(2) + le16(0) + le16(0) + le16(0) + le16(3) +
                         messageTrailer(6, 20 + 16, 20, 2, 3);
  EXPECT_EQ(readFile(here.path("TWO.MSG")), expected);
}

// The source of message 0 also checks that # inside quotes is text and not a comment, that
// hexadecimal digits may mix cases, and that blanks after the closing quote are accepted. Message
// 1 ends its line with CR LF, which must not get into the text.
TEST(Zmsg, EscapesAndEmptyMessages) {
  InTempDir here;
  here.write("e.txt",
             "language X\n"
             "message 0\n"
             "X \"\\n\\r\\t\\a\\b\\f\\v\\e\\0\\\\\\\"\\x41\\xfF#  \"  \n"
             "message 1\n"
             "X \"  spaces kept  \"\r\n");
  ASSERT_EQ(zmsg({"build", "e.txt", "E.MSG"}, here).status, 0);
  RunResult r = zmsg({"show", "E.MSG", "0"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  // The explicit 16 is needed because the ninth byte is a NUL, where a plain literal would end.
  // When an escape is added to the source, this count has to grow with it.
  EXPECT_EQ(r.out, std::string("\n\r\t\a\b\f\v\x1b\0\\\"A\xff#  ", 16));
  EXPECT_EQ(zmsg({"show", "E.MSG", "1"}, here).out, "  spaces kept  ");
}

TEST(Zmsg, SourceErrorsNameTheLine) {
  struct Case {
    std::string source;
    // Held without the "ZMSG: " in front and the newline behind, which the check adds.
    const char *error;
  } cases[] = {
      {"", "src.txt:1: no language given"},
      {"# only a comment\n", "src.txt:1: no language given"},
      {"message 0\n", "src.txt:1: a message before any language"},
      {"language A\nmessage 0\nlanguage B\n", "src.txt:3: languages must come before the first message"},
      {"language A\nlanguage a\n", "src.txt:2: language \"a\" given twice"},
      {"language ABCDEFGHIJKLMNOP\n", "src.txt:1: language name longer than 15 characters"},
      {"language\n", "src.txt:1: language without a name"},
      {"language A\nmessage 2\nmessage 1\n", "src.txt:3: message numbers must ascend"},
      {"language A\nmessage 0\nmessage 0\n", "src.txt:3: message numbers must ascend"},
      {"language A\nmessage x1\n", "src.txt:2: message number \"x1\" is not a number"},
      {"language A\nmessage -1\n", "src.txt:2: message number \"-1\" is not a number"},
      {"language A\nmessage 16382\n", "src.txt:2: message number above 16381"},
      {"language A\nlanguage B\nmessage 16383\n", "src.txt:3: message number above 16381"},
      {"language A\nlanguage B\nlanguage C\nmessage 10922\n", "src.txt:4: too many messages for 3 languages"},
      {"language A\nA \"x\"\n", "src.txt:2: text before the first message line"},
      {"language A\nmessage 0\nB \"x\"\n", "src.txt:3: unknown language \"B\""},
      {"language A\nmessage 0\nA \"x\"\nA \"y\"\n", "src.txt:4: second text of \"A\" for message 0"},
      {"language A\nmessage 0\n\"x\"\n", "src.txt:3: continued string without a text line before it"},
      {"language A\nmessage 0\nA \"x\n", "src.txt:3: string without its closing quote"},
      {"language A\nmessage 0\nA \"x\" y\n", "src.txt:3: text after the closing quote"},
      {"language A\nmessage 0\nA \"\\q\"\n", "src.txt:3: unknown escape \\q"},
      {"language A\nmessage 0\nA \"\\x4\"\n", "src.txt:3: \\x needs two hexadecimal digits"},
      {"language A\nmessage 0\nA \"x\\", "src.txt:3: backslash at the end of the line"},
      {"language A\nmessage 0\nhello\n", "src.txt:3: unknown line"},
      {"language A\n\nmessage 0\nA \"\"\n  \"" + std::string(65536, 'x') + "\"\n",
       "src.txt:5: text longer than 65,535 bytes"},
  };
  for (const Case &c : cases) {
    // A new folder for each source, so an OUT.MSG found afterwards can come from this build alone.
    // A source with an error must leave no output.
    InTempDir here;
    here.write("src.txt", c.source);
    RunResult r = zmsg({"build", "src.txt", "OUT.MSG"}, here);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_EQ(r.err, std::string("ZMSG: ") + c.error + "\n");
    EXPECT_FALSE(fileExists(here.path("OUT.MSG"))) << c.error;
  }
}

// The accepted side of two limits in the error table: 65,535 bytes where 65,536 are refused, and
// message 16381 where 16382 is refused.
TEST(Zmsg, LongestTextAndMostMessagesCompile) {
  InTempDir here;
  std::string source = "language A\nlanguage B\nmessage 0\nA \"" + std::string(65535, 'x') + "\"\n" +
                       "message 16382\nB \"last\"\n";
  // The long text holds nothing but x, so the first match is the number on the message line. The
  // source that gets compiled ends with message 16381.
  source.replace(source.find("16382"), 5, "16381");
  here.write("big.txt", source);
  ASSERT_EQ(zmsg({"build", "big.txt", "BIG.MSG"}, here).status, 0);
  RunResult r = zmsg({"show", "BIG.MSG", "0"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  // Without -b the longest text comes out whole; the cut that ShowFollowsTheHostPath checks
  // appears with a small -b.
  EXPECT_EQ(r.out.size(), 65535u);
  r = zmsg({"list", "BIG.MSG"}, here);
  EXPECT_NE(r.out.find("message 16381: B(4)\n"), std::string::npos);
}

TEST(Zmsg, BadArgumentsGiveTheUsage) {
  InTempDir here;
  // None of the files named here exist, so getting the usage shows that the arguments are judged
  // before a file is opened. The number 40000 does not fit a signed 16-bit message number and
  // 70000 does not fit 16 bits at all. A negative number such as -1 is not in this list: it is
  // taken as a number and answered with the range the file holds.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"build", "only-one"},
      {"build", "a", "b", "c"},
      {"show"},
      {"show", "F.MSG"},
      {"show", "F.MSG", "x"},
      {"show", "F.MSG", "40000"},
      {"show", "-l"},
      {"show", "-q", "x", "F.MSG", "0"},
      {"show", "-b", "70000", "F.MSG", "0"},
      {"show", "F.MSG", "0", "extra"},
      {"list"},
      {"list", "a", "b"},
  };
  for (const auto &args : cases) {
    RunResult r = zmsg(args, here);
    EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
    // rfind with position 0 looks at the start of the text alone, so this asks whether the error
    // begins with the usage line. Whatever follows it is left open.
    EXPECT_EQ(r.err.rfind("usage: zmsg build SOURCE OUTPUT\n", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The arguments are well formed here, so the answer must be the reason the file cannot be opened
  // and not the usage.
  RunResult r = zmsg({"build", "missing.txt", "OUT.MSG"}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ZMSG: cannot open missing.txt", 0), 0u) << r.err;
}

TEST(Zmsg, ShowFollowsTheHostPath) {
  InTempDir here;
  mkdir(here.path("texts").c_str(), 0755);
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "texts/APP.MSG"}, here).status, 0);
  // Through MCVPATH, without a configuration: language 0.
  RunResult r = zmsg({"show", "APP.MSG", "0"}, here, {"MCVPATH=texts"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Insert disk %d\n");
  // A small buffer cuts the text and marks it.
  r = zmsg({"show", "-b", "8", "texts\\APP.MSG", "0"}, here);
  // A buffer of 8 gives seven bytes of output: six of the text and the star that marks the cut.
  EXPECT_EQ(r.out, "Insert*");
  // Without a configuration -l chooses among the file's own languages,
  // and their fall-back chains hold.
  r = zmsg({"show", "-l", "French/ANSI", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ins\x82rez la disquette %d\n");
  // A name may be shortened and its case is ignored: "french/t" fits French/TTY alone, while
  // "French" below fits two languages and is refused with both named. Message 2 then comes through
  // the fall-back to English.
  r = zmsg({"show", "-l", "french/t", "texts\\APP.MSG", "2"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Only English");
  r = zmsg({"show", "-l", "French", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZMSG: language \"French\" is ambiguous: French/ANSI, French/TTY\n");
  r = zmsg({"show", "-l", "German", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.err, "ZMSG: no language \"German\" in texts\\APP.MSG\n");
  // With one, -l takes the configuration's languages.
  here.write("telvane.cfg", languageConfig(kHostLanguages));
  // The configuration was written as telvane.cfg in lower case and must still be found. That it is
  // in use shows further down, where the error for "German" names TELVANE.CFG and no longer the
  // message file.
  r = zmsg({"show", "-l", "French", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZMSG: language \"French\" is ambiguous: French/ANSI, French/TTY\n");
  // English/TTY is in the configuration but not in the file, so this choice works only now that
  // the configuration is there. The text comes from English/ANSI.
  r = zmsg({"show", "-l", "English/T", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Insert disk %d\n");
  r = zmsg({"show", "-l", "German", "texts\\APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ZMSG: no language \"German\" in TELVANE.CFG\n");
  r = zmsg({"show", "-l", "french/t", "texts\\APP.MSG", "1"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Copie en cours\n");
}

// A user's mistake is a message and status 1, never a fatal stop: no
// alert, no CATASTRO.TXT.
TEST(Zmsg, UserMistakesAreMessagesWithoutAFatalStop) {
  InTempDir here;
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "APP.MSG"}, here).status, 0);
  // Seven bytes, fewer than the 16 of a trailer, so there is nothing to read the counts from.
  here.write("SHORT.MSG", "not one");
  here.write("EMPTY.MSG", buildMessageFile({"A"}, {}));
  mkdir(here.path("FOLDER.MSG").c_str(), 0755);
  // The counts expected for app.txt are the last four characters of kThreeLanguages read as two
  // little-endian 16-bit numbers: backslash and 0 are 5C 30, or 12380, and the quote and newline
  // are 22 0A, or 2594. Changing the end of that source changes these messages.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"show", "NONE.MSG", "0"}, {}, "cannot open NONE.MSG: No such file or directory"},
      {{"show", "APP.MSG", "0"}, {"MCVPATH=C:\\MSGS"},
       "cannot open C:\\MSGS\\APP.MSG: No such file or directory"},
      {{"show", "FOLDER.MSG", "0"}, {}, "cannot open FOLDER.MSG: Is a directory"},
      {{"show", "APP.MSG", "5"}, {}, "message 5 is not in APP.MSG: it holds messages 0 to 4"},
      {{"show", "APP.MSG", "-1"}, {}, "message -1 is not in APP.MSG: it holds messages 0 to 4"},
      {{"show", "EMPTY.MSG", "0"}, {}, "message 0 is not in EMPTY.MSG: it holds no messages"},
      {{"show", "APP.MSG", "3"}, {}, "message 3 of APP.MSG has no text in any language"},
      {{"show", "-l", "French/TTY", "APP.MSG", "3"}, {},
       "message 3 of APP.MSG has no text in any language"},
      {{"show", "app.txt", "0"}, {},
       "app.txt is not a message file: its trailer gives 12380 languages and 2594 messages"},
      {{"show", "SHORT.MSG", "0"}, {},
       "SHORT.MSG is not a message file: it is shorter than a trailer of 16 bytes"},
      {{"list", "app.txt"}, {},
       "app.txt is not a message file: its trailer gives 12380 languages and 2594 messages"},
      {{"list", "NONE.MSG"}, {}, "cannot open NONE.MSG: No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // The environment is part of the case because the error must show the path that was tried:
    // with MCVPATH=C:\MSGS it is C:\MSGS\APP.MSG and not the name as typed.
    RunResult r = zmsg(c.args, here, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ZMSG: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(here.path("CATASTRO.TXT")));
  }
}

// Damage inside a file whose trailer holds: each part must lie in the file.
TEST(Zmsg, DamagedLayoutsAreNotMessageFiles) {
  // Five bytes with no NUL among them. In the second case the zeros of the trailer come right
  // behind and must not pass for the end of the name. In the third, one message needs two
  // pointers, 8 bytes from 7, but the trailer already starts at 7: a part that would fit in the
  // file's size is still refused when it runs into the trailer. In the fifth the lengths 3 and 60
  // add up to more than the file holds.
  const std::string texts = "abcde";
  struct Case {
    const char *what;
    std::string bytes;
    const char *problem;
  } cases[] = {
      {"language list past the end", texts + messageTrailer(900, 0, 0, 1, 0),
       "its language list lies outside it"},
      {"name without its end", texts + messageTrailer(0, 0, 0, 1, 0), "its language list is damaged"},
      {"pointer array past the end", texts + std::string("A", 2) + messageTrailer(5, 0, 7, 1, 1),
       "its pointer array lies outside it"},
      {"text past the end", std::string("A", 2) + le32(0) + le32(99) + messageTrailer(0, 0, 2, 1, 1),
       "the text of message 0 lies outside it"},
      {"texts past the end",
       std::string("A\0B", 4) + le32(0) + le32(0) + le16(3) + le16(60) + messageTrailer(0, 12, 4, 2, 1),
       "the texts of message 0 lie outside it"},
      {"length table past the end", std::string("A\0B", 4) + le32(0) + le32(0) +
                                        messageTrailer(0, 400, 4, 2, 1),
       "its length table lies outside it"},
      {"negative count", texts + messageTrailer(0, 0, 0, -1, 0),
       "its trailer gives -1 languages and 0 messages"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    InTempDir here;
    here.write("BAD.MSG", c.bytes);
    RunResult r = zmsg({"show", "BAD.MSG", "0"}, here);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("ZMSG: BAD.MSG is not a message file: ") + c.problem + "\n");
    EXPECT_FALSE(fileExists(here.path("CATASTRO.TXT")));
  }
}

// A text that exists, but not in the language read nor in its fall-backs.
TEST(Zmsg, TextOutOfReachOfTheLanguageIsNamed) {
  InTempDir here;
  // One message with an empty English/ANSI text and a French/TTY text. Without -l or a
  // configuration the file's language 0, English/ANSI, is read, and its fall-backs do not lead to
  // French.
  here.write("T.MSG", buildMessageFile({"English/ANSI", "French/TTY"}, {{"", "Bonjour"}}));
  RunResult r = zmsg({"show", "T.MSG", "0"}, here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "ZMSG: message 0 of T.MSG has no text in English/ANSI nor in the languages it falls "
            "back to\n");
  EXPECT_FALSE(fileExists(here.path("CATASTRO.TXT")));
  // "French" is enough here, because this file has a single French language; in the three-language
  // file it is ambiguous.
  EXPECT_EQ(zmsg({"show", "-l", "French", "T.MSG", "0"}, here).out, "Bonjour");
}

// What the library itself cannot go on from still ends in its fatal stop.
TEST(Zmsg, LibraryFailuresGoThroughTheFatalHandler) {
  InTempDir here;
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "APP.MSG"}, here).status, 0);
  // The count promises two languages and one LNG line follows. The message file itself is good, so
  // the stop can come from the configuration alone.
  here.write("TELVANE.CFG", "NLingo=2\nLNG=English/ANSI\n");
  RunResult r = zmsg({"show", "APP.MSG", "0"}, here);
  EXPECT_EQ(r.status, kFatalStatus);
  EXPECT_NE(r.err.find("LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG"), std::string::npos) << r.err;
}

TEST(Zmsg, HelpAndVersion) {
  InTempDir here;
  RunResult r = zmsg({"--help"}, here);
  EXPECT_EQ(r.status, 0);
  // Help that was asked for goes to standard output with status 0. The same usage after bad
  // arguments goes to standard error with status 1, so the two streams are checked in both tests.
  EXPECT_EQ(r.out.rfind("usage: zmsg build SOURCE OUTPUT\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
  r = zmsg({"--version"}, here);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "zmsg 1.00\n");
  EXPECT_EQ(r.err, "");
}

TEST(Zmsg, ListShowsLanguagesAndTexts) {
  InTempDir here;
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "APP.MSG"}, here).status, 0);
  RunResult r = zmsg({"list", "APP.MSG"}, here);
  EXPECT_EQ(r.status, 0) << r.err;
  // The numbers in brackets are bytes after the escapes are decoded: "Insert disk %d" and its
  // newline make 15, and the two joined strings of message 1 make 16 + 13 = 29. Unlike show, list
  // uses no fall-backs, so French/ANSI is missing from message 1.
  EXPECT_EQ(r.out,
            "file APP.MSG: 3 languages, 5 messages\n"
            "language 0: English/ANSI\n"
            "language 1: French/ANSI\n"
            "language 2: French/TTY\n"
            "message 0: English/ANSI(15) French/ANSI(24) French/TTY(24)\n"
            "message 1: English/ANSI(29) French/TTY(15)\n"
            "message 2: English/ANSI(12)\n"
            "message 3: none\n"
            "message 4: English/ANSI(13) French/ANSI(13)\n");
  here.write("one.txt", "language Solo\nmessage 0\nSolo \"x\"\nmessage 1\n");
  ASSERT_EQ(zmsg({"build", "one.txt", "ONE.MSG"}, here).status, 0);
  EXPECT_EQ(zmsg({"list", "ONE.MSG"}, here).out,
            "file ONE.MSG: 1 language, 2 messages\n"
            "language 0: Solo\n"
            "message 0: Solo(1)\n"
            "message 1: none\n");
}

// The example source of docs/commands.md compiles and means what it says.
TEST(Zmsg, ReadmeExampleCompiles) {
  std::string readme = readFile(sourcePath("docs/commands.md"));
  // The example is found by the sentence before it and the list item after it, so rewording either
  // one in docs/commands.md fails the assertions below. The search for the second starts from the
  // first.
  std::size_t from = readme.find("The source is read line by line:");
  std::size_t to = readme.find("- `language NAME`", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string source;
  for (std::size_t at = readme.find('\n', from) + 1; at < to;) {
    std::size_t end = readme.find('\n', at);
    std::string line = readme.substr(at, end - at);
    // Takes off the four columns that indent a code block in the document. Lines shorter than
    // that, such as blank ones, are kept as they are, so the line count stays the same.
    source += line.size() >= 4 ? line.substr(4) : line;
    source += "\n";
    at = end + 1;
  }
  InTempDir here;
  here.write("example.txt", source);
  RunResult r = zmsg({"build", "example.txt", "EX.MSG"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  here.write("TELVANE.CFG", languageConfig({"English/ANSI", "French/ANSI", "French/TTY"}));
  // The example has no French/TTY text for message 0, as the list below shows, so this reads the
  // French/ANSI one.
  EXPECT_EQ(zmsg({"show", "-l", "French/TTY", "EX.MSG", "0"}, here).out,
            "Ins\x82rez la disquette %d\n");
  EXPECT_EQ(zmsg({"show", "EX.MSG", "1"}, here).out, "Copying files... please wait\n");
  EXPECT_EQ(zmsg({"list", "EX.MSG"}, here).out,
            "file EX.MSG: 3 languages, 5 messages\n"
            "language 0: English/ANSI\n"
            "language 1: French/ANSI\n"
            "language 2: French/TTY\n"
            "message 0: English/ANSI(15) French/ANSI(24)\n"
            "message 1: English/ANSI(29) French/TTY(15)\n"
            "message 2: none\n"
            "message 3: none\n"
            "message 4: English/ANSI(13)\n");
}

// The TELVANE.CFG example of docs/commands.md is read as it says, with the
// example messages there.
TEST(Zmsg, ReadmeConfigurationExampleWorks) {
  std::string readme = readFile(sourcePath("docs/commands.md"));
  std::size_t from = readme.find("`TELVANE.CFG` is the host's language configuration");
  // The match starts at the newline before the block, hence the + 1 where the copying begins. The
  // block ends at the first blank line.
  std::size_t block = readme.find("\n    NLingo=", from);
  std::size_t to = readme.find("\n\n", block + 1);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(block, std::string::npos);
  std::string config;
  for (std::size_t at = block + 1; at < to;) {
    std::size_t end = readme.find('\n', at);
    // Removes the indent of four and ends the lines with CR LF, so the configuration is read here
    // with the line ends of a DOS text file.
    config += readme.substr(at + 4, end - at - 4) + "\r\n";
    at = end + 1;
  }
  InTempDir here;
  here.write("TELVANE.CFG", config);
  here.write("app.txt", kThreeLanguages);
  ASSERT_EQ(zmsg({"build", "app.txt", "APP.MSG"}, here).status, 0);
  const std::vector<std::pair<std::string, std::string>> reads = {
      {"French/TTY", "Copie en cours\n"},
      {"French/ANSI", "Copying files... please wait\n"},  // through English/ANSI
      {"english", "Copying files... please wait\n"},
  };
  for (const auto &[language, text] : reads) {
    RunResult r = zmsg({"show", "-l", language, "APP.MSG", "1"}, here);
    EXPECT_EQ(r.status, 0) << language << ": " << r.err;
    EXPECT_EQ(r.out, text) << language;
  }
}

}  // namespace
