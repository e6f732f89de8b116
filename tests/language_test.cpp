// The language configuration: TELVANE.CFG, name look-up and fall-backs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msg/language.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

// Exit status that the death tests below expect from readLanguageConfig. A crash or an exit with
// another status fails them even if the message is right.
const int kFatalStatus = 90;

// The order is part of the tests: a name's index here is its language number, so French/TTY is 2
// and English/TTY is 3. Both words have both variants, so no fall-back step is missing.
const std::vector<std::string> kFour = {"English/ANSI", "French/ANSI", "French/TTY", "English/TTY"};

// Writes the file first, because readLanguageConfig takes no path and looks for TELVANE.CFG by
// name. The InTempDir must outlive the call.
void readConfig(const InTempDir &here, const std::string &text) {
  here.write("TELVANE.CFG", text);
  readLanguageConfig();
}

TEST(LanguageConfig, RecordsAndTheirFields) {
  InTempDir here;
  // Mixes the accepted spellings: CRLF ends, a blank within "LNG DSC", blanks around the value of
  // "LNG = French/ANSI  ", a lower-case key and a closing 0x1A byte. Sub-keys belong to the latest
  // LNG= line, so the two LNGNO values after French/ANSI leave the English "No" alone.
  readConfig(here,
             "; PELLORIN languages\r\n"
             "NLingo=2\r\n"
             "LNG=English/ANSI\r\n"
             "LNG DSC=Plain English\r\n"
             "LNGEDT=EDIT.EXE\r\n"
             "LNGYES=Yes\r\n"
             "LNGNO=No\r\n"
             "LNG = French/ANSI  \r\n"
             "LNGEXT=ans; asc\r\n"
             "LNGNO=Non\r\n"
             "lngno=Jamais\r\n"
             "\x1A");
  ASSERT_EQ(languageCount, 2);
  ASSERT_NE(languageTable, nullptr);
  const LanguageRecord *en = languageRecord(0);
  const LanguageRecord *fr = languageRecord(1);
  EXPECT_STREQ(en->name, "English/ANSI");
  EXPECT_STREQ(en->dsc, "Plain English");
  EXPECT_STREQ(en->edt, "EDIT.EXE");
  EXPECT_STREQ(en->yes, "Yes");
  EXPECT_STREQ(en->no, "No");
  EXPECT_STREQ(en->ext[0], "");
  EXPECT_STREQ(fr->name, "French/ANSI");
  EXPECT_STREQ(fr->dsc, "");
  EXPECT_STREQ(fr->ext[0], "ans");
  EXPECT_STREQ(fr->ext[1], "asc");
  // Two extensions were given for three slots, so the last slot repeats the first one.
  EXPECT_STREQ(fr->ext[2], "ans");
  EXPECT_STREQ(fr->no, "Jamais");  // the later line wins
  EXPECT_EQ(currentLanguage, 0);
}

TEST(LanguageConfig, KeysIgnoreCaseAndFieldsAreCut) {
  InTempDir here;
  readConfig(here,
             "nlingo=1\n"
             "lng=abcdefghijklmnopqrst\n"
             "LNGDSC=" + std::string(60, 'd') + "\n"
             "LNGYES=" + std::string(20, 'y') + "\n");
  ASSERT_EQ(languageCount, 1);
  const LanguageRecord *r = languageRecord(0);
  // Of the 20 letters the first 15 are kept. An overlong value is cut without an error, and so are
  // the 60-letter description (to 50) and the 20-letter yes word (to 12).
  EXPECT_STREQ(r->name, "abcdefghijklmno");
  EXPECT_EQ(std::string(r->dsc), std::string(50, 'd'));
  EXPECT_EQ(std::string(r->yes), std::string(12, 'y'));
  // copyText leaves nothing stale behind the text.
  for (std::size_t i = 15; i < sizeof r->name; ++i) EXPECT_EQ(r->name[i], '\0');
}

TEST(LanguageConfig, IgnoredLines) {
  InTempDir here;
  // Only "NLingo=  2" and the First and Second names take effect. An empty "LNG=" is passed over
  // here because a name has already been read; as the first option after the count it stops the
  // program, as EveryFailureStops shows. The bare "LNG" has no '=' and is harmless even before the
  // first name.
  readConfig(here,
             "LNG=Before/ANSI\n"     // before the count: ignored
             "LNGDSC=early\n"
             "NLingo=  2\n"
             "LNG\n"                 // nothing behind: ignored
             "LNG=First/ANSI\n"
             "LNG=\n"                // empty value after the first: ignored
             "LNGFOO=x\n"            // unknown sub-key: ignored
             "LNGDSC =spaced key\n"  // no space before '=' allowed: ignored
             "NLingo=5\n"            // a second count: ignored
             "  LNG=Indented\n"      // not at the start: ignored
             "LNG=Second/TTY\n");
  ASSERT_EQ(languageCount, 2);
  EXPECT_STREQ(languageRecord(0)->name, "First/ANSI");
  EXPECT_STREQ(languageRecord(0)->dsc, "");
  EXPECT_STREQ(languageRecord(1)->name, "Second/TTY");
}

TEST(LanguageConfig, ReadOnlyOnce) {
  InTempDir here;
  readConfig(here, languageConfig({"A/ANSI"}));
  LanguageHandle *table = languageTable;
  // The file now holds two languages, yet the same table pointer and a count of 1 show that a
  // second read returns without loading anything.
  readConfig(here, languageConfig({"B/ANSI", "C/ANSI"}));
  EXPECT_EQ(languageTable, table);
  EXPECT_EQ(languageCount, 1);
}

// Blanks, tabs, commas and semicolons all separate, and a run of them counts as one. Each piece is
// cut to four characters, a fourth piece is dropped, and slots left over take the first piece:
// "one two" gives one, two, one, while " a,,b\tc;d" loses its d.
TEST(LanguageConfig, SplitExtensions) {
  struct Case {
    const char *value;
    const char *slots[3];
  } cases[] = {
      {"ans; asc", {"ans", "asc", "ans"}},
      {"abcdefg", {"abcd", "abcd", "abcd"}},
      {",;", {"", "", ""}},
      {"", {"", "", ""}},
      {" a,,b\tc;d", {"a", "b", "c"}},
      {"one two", {"one", "two", "one"}},
  };
  for (const Case &c : cases) {
    LanguageRecord r;
    // Filling the record with 'X' exposes any byte that splitExtensions leaves unwritten. For the
    // slot "c" the inner loop then wants zeros at indices 1 to 4.
    std::memset(&r, 'X', sizeof r);
    splitExtensions(&r, c.value);
    for (int s = 0; s < 3; ++s) {
      EXPECT_STREQ(r.ext[s], c.slots[s]) << c.value << " slot " << s;
      for (std::size_t i = std::strlen(c.slots[s]); i < 5; ++i) EXPECT_EQ(r.ext[s][i], '\0');
    }
  }
}

// Case is ignored throughout. "French/T" fits only number 2, but "french" and "E" each begin two
// names and so give -1, the same answer as for an unknown name. "English/ANSIX" is longer than the
// name it resembles, so it is no prefix.
TEST(LanguageLookup, ExactThenUniquePrefix) {
  InTempDir here;
  readConfig(here, languageConfig(kFour));
  struct Case {
    const char *name;
    int number;
  } cases[] = {
      {"french", -1},  {"French/T", 2}, {"english/ansi", 0}, {"English/TTY", 3},
      {"German", -1},  {"E", -1},       {"French/ANSI", 1},  {"English/ANSIX", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(findLanguage(c.name), c.number) << c.name;
}

TEST(LanguageLookup, ExactMatchWinsOverLongerNames) {
  InTempDir here;
  readConfig(here, languageConfig({"Dutch", "Dutch/ANSI", "Dutch/TTY"}));
  // "dutch" begins all three names, so a prefix search alone would find it ambiguous; the exact
  // match settles it. "Dutch/" has no exact match and begins two names, hence -1.
  EXPECT_EQ(findLanguage("dutch"), 0);
  EXPECT_EQ(findLanguage("Dutch/"), -1);
}

TEST(LanguageLookup, VariantsAndWords) {
  InTempDir here;
  readConfig(here, languageConfig(kFour));
  // The word before '/' stays and the part behind it is exchanged: French/TTY (2) with "ANSI"
  // becomes French/ANSI, number 1.
  EXPECT_EQ(languageWithVariant(2, "ANSI"), 1);
  EXPECT_EQ(languageWithVariant(3, "ANSI"), 0);
  EXPECT_EQ(languageWithVariant(0, "TTY"), 3);
  EXPECT_EQ(languageWithVariant(0, "EGA"), -1);
  // Here the part behind '/' stays and the word is exchanged: French/TTY (2) with "English"
  // becomes English/TTY, number 3.
  EXPECT_EQ(languageWithWord(2, "English"), 3);
  EXPECT_EQ(languageWithWord(1, "English"), 0);
  EXPECT_EQ(languageWithWord(0, "German"), -1);
  // A word long enough to push the candidate past 16 characters finds none.
  EXPECT_EQ(languageWithWord(0, "EnglishEnglishEnglish"), -1);
  // Out-of-range language numbers have no variants.
  EXPECT_EQ(languageWithVariant(4, "ANSI"), -1);
  EXPECT_EQ(languageWithWord(-1, "English"), -1);
}

// startLanguageFallback sets the position that each nextFallbackLanguage call then advances, so it
// must come first. Taking four steps shows that a finished chain goes on answering 0.
std::vector<int> chainFrom(std::int16_t origin) {
  std::vector<int> chain;
  startLanguageFallback(origin);
  for (int i = 0; i < 4; ++i) chain.push_back(nextFallbackLanguage());
  return chain;
}

TEST(LanguageFallback, ChainsOfTheFourLanguages) {
  InTempDir here;
  readConfig(here, languageConfig(kFour));
  // From French/TTY the steps are the same word in ANSI (1), English in the same variant (3), then
  // language 0. From French/ANSI the English step is already 0, and the unknown number 9 goes to 0
  // at once.
  EXPECT_EQ(chainFrom(2), (std::vector<int>{1, 3, 0, 0}));
  EXPECT_EQ(chainFrom(1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(chainFrom(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(chainFrom(3), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(chainFrom(9), (std::vector<int>{0, 0, 0, 0}));
  // Restarting begins the chain afresh.
  startLanguageFallback(2);
  EXPECT_EQ(nextFallbackLanguage(), 1);
  EXPECT_EQ(chainFrom(2), (std::vector<int>{1, 3, 0, 0}));
}

TEST(LanguageFallback, MissingStepsArePassedOver) {
  InTempDir here;
  // German/TTY finds no ANSI partner and moves directly to English/TTY (2), then to 0. A missing
  // step uses up no call.
  readConfig(here, languageConfig({"English/ANSI", "German/TTY", "English/TTY", "Plain"}));
  EXPECT_EQ(chainFrom(1), (std::vector<int>{2, 0, 0, 0}));  // no German/ANSI
  EXPECT_EQ(chainFrom(3), (std::vector<int>{0, 0, 0, 0}));  // no '/', no variants
}

TEST(LanguageConfigDeath, EveryFailureStops) {
  // Some cases depend on order or size. In "too few" the names A and B precede the count and are
  // not counted, leaving one name for two. In "unknown first" a sub-key that is ignored later on
  // is fatal before the first name. 65537 would become 1 if cut to 16 bits and would then match
  // its single LNG= line, so the value must be checked before it is narrowed.
  struct Case {
    const char *what;
    std::string config;
    const char *message;
  } cases[] = {
      {"no count", "LNG=English/ANSI\nNLingo=\n", "TELVANE.CFG IS MISSING THE \"NLingo=\" LINE"},
      {"too many", "NLingo=1\nLNG=A\nLNG=B\n", "MORE THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG"},
      {"sub-key first", "NLingo=1\nLNGDSC=x\nLNG=A\n",
       "FIRST LNGXXX= OPTION IN TELVANE.CFG MUST BE LNG="},
      {"unknown first", "NLingo=1\nLNGFOO=x\nLNG=A\n",
       "FIRST LNGXXX= OPTION IN TELVANE.CFG MUST BE LNG="},
      {"empty name first", "NLingo=1\nLNG=   \nLNG=A\n",
       "FIRST LNGXXX= OPTION IN TELVANE.CFG MUST BE LNG="},
      {"too few", "LNG=A\nLNG=B\nNLingo=2\nLNG=C\n", "LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG"},
      {"zero", "NLingo=0\n", "BAD \"NLingo=\" VALUE \"0\" IN TELVANE.CFG"},
      {"not a number", "NLingo=two\n", "BAD \"NLingo=\" VALUE \"two\" IN TELVANE.CFG"},
      {"negative", "NLingo=-3\nLNG=A\n", "BAD \"NLingo=\" VALUE \"-3\" IN TELVANE.CFG"},
      {"past 16 bits", "NLingo=65537\nLNG=A\n", "BAD \"NLingo=\" VALUE \"65537\" IN TELVANE.CFG"},
      {"huge", "NLingo=99999999999999999999\n",
       "BAD \"NLingo=\" VALUE \"99999999999999999999\" IN TELVANE.CFG"},
  };
  for (const Case &c : cases) {
    InTempDir here;
    here.write("TELVANE.CFG", c.config);
    // The read runs in a child process, so its exit and whatever it loaded do not reach the next
    // case.
    EXPECT_EXIT(readLanguageConfig(), testing::ExitedWithCode(kFatalStatus), literally(c.message))
        << c.what;
  }
}

TEST(LanguageConfigDeath, TableTooBigForOneBlock) {
  InTempDir here;
  // One above the limit, with no LNG= lines at all: the complaint must be about the count, which
  // is therefore checked before names are missed.
  std::string limit = std::to_string(languageLimit() + 1);
  here.write("TELVANE.CFG", "NLingo=" + limit + "\n");
  EXPECT_EXIT(readLanguageConfig(), testing::ExitedWithCode(kFatalStatus),
              literally("BAD \"NLingo=\" VALUE \"" + limit + "\""));
}

TEST(LanguageConfig, LargestTableIsAccepted) {
  InTempDir here;
  std::vector<std::string> names;
  for (int i = 0; i < languageLimit(); ++i) {
    std::string name = "L";
    name += std::to_string(i);
    name += "/ANSI";
    names.push_back(name);
  }
  readConfig(here, languageConfig(names));
  // 16,383 entries take 65,532 bytes; one more would need 65,536, which no longer fits a 16-bit
  // size.
  EXPECT_EQ(languageLimit(), 16383);  // 4-byte entries in one block
  EXPECT_EQ(languageCount, languageLimit());
  // Records on both sides of the old 8,191 bound, and the last one.
  for (int n : {0, 8190, 8191, 8192, 12288, 16382}) {
    std::string name = "L";
    name += std::to_string(n);
    name += "/ANSI";
    EXPECT_EQ(findLanguage(name.c_str()), n);
    ASSERT_NE(languageRecord(static_cast<std::int16_t>(n)), nullptr);
    EXPECT_STREQ(languageRecord(static_cast<std::int16_t>(n))->name, name.c_str());
  }
  // Numbers run from 0 to 16,382, so the count itself is already out of range and gives null.
  EXPECT_EQ(languageRecord(16383), nullptr);
}

TEST(LanguageConfigDeath, FileMissingOrDoubled) {
  {
    InTempDir here;
    EXPECT_EXIT(readLanguageConfig(), testing::ExitedWithCode(kFatalStatus),
                literally("CANNOT FIND TELVANE.CFG"));
  }
  {
    InTempDir here;
    here.write("TELVANE.CFG", languageConfig({"A"}));
    // The look-up ignores case, so two spellings are ambiguous and get the same message as no
    // file. This needs a file system that tells case apart; elsewhere the second write would
    // replace the first.
    here.write("telvane.cfg", languageConfig({"A"}));
    EXPECT_EXIT(readLanguageConfig(), testing::ExitedWithCode(kFatalStatus),
                literally("CANNOT FIND TELVANE.CFG"));
  }
}

}  // namespace
