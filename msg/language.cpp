/*
 * Loads the language list from TELVANE.CFG, or from names given by the caller, and looks languages
 * up by number or name. Loading runs once: the count fixes the size of a handle table, then each
 * new language gets a zeroed record, and the lines after it fill that record. Lookups go from
 * number to handle to page to record. The fallback functions build on the name search and share a
 * small cursor, so a start call must come before a walk. Configuration errors stop the program,
 * while failed lookups return -1 or null.
 */
#include "msg/language.h"

#include <cstdlib>
#include <cstring>

#include "msg/textutil.h"
#include "msg/tfscan.h"
#include "support/fatal.h"
#include "support/memory.h"
#include "msg/language_testing.h"

namespace zunpak {

std::int16_t languageCount = 0;
std::int16_t currentLanguage = 0;
LanguageHandle *languageTable = nullptr;

namespace {

const int kCandidateSize = 17;  // a candidate name is cut to 16 characters
const int kExtensionSize = 5;

// Cursor of the one fallback walk: where it started, and how many of its two searches are used up.
std::int16_t fallbackOrigin = 0;
std::int16_t fallbackStep = 0;
// Also the index of the next free table entry; entries from here on still hold 0.
std::int16_t recordsMade = 0;

// Where the records are: handle h is record h - 1, whose address stands in
// a page of 4,096 addresses (a 32 KB block, made when first needed).
const int kPageEntries = 4096;
const int kPages = 4;  // 16,384 records
LanguageRecord **recordPages[kPages] = {};

// The page that holds the address of record `index`, made when missing.
LanguageRecord **pageFor(std::int16_t index) {
  LanguageRecord **&page = recordPages[index / kPageEntries];
  if (page == nullptr) {
    // The size must fit 16 bits: 4,096 addresses of 8 bytes are 32,768, but twice as many would
    // wrap to 0.
    page = static_cast<LanguageRecord **>(
        allocZeroedOrStop(static_cast<std::uint16_t>(kPageEntries * sizeof(LanguageRecord *))));
  }
  return page;
}

// Handle 1 is page 0, slot 0; handle 4,097 is index 4,096 and so page 1, slot 0. The page must
// already exist, which holds for handles that newLanguage stored.
LanguageRecord *recordOf(LanguageHandle handle) {
  if (handle == 0) return nullptr;
  LanguageHandle index = handle - 1;
  return recordPages[index / kPageEntries][index % kPageEntries];
}

// The value of "NLingo=": a signed decimal, leading white space and a sign
// allowed, up to the first non-digit.  Big values are held at a bound that
// is out of range anyway.
std::int32_t readCount(const char *text) {
  while (*text == ' ' || (*text >= 0x09 && *text <= 0x0D)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::int32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Stops growing at seven digits, so it cannot overflow: "1234567890" gives 1,234,567.
    if (value < 1000000) value = value * 10 + (*text - '0');
  }
  return negative ? -value : value;
}

void makeTableOf(std::int32_t count) {
  languageCount = static_cast<std::int16_t>(count);
  // Fits 16 bits because callers check the count against languageLimit() first.
  auto size = static_cast<std::uint16_t>(count * sizeof(LanguageHandle));
  languageTable = static_cast<LanguageHandle *>(allocZeroedOrStop(size));
}

void makeTable(const char *value) {
  std::int32_t count = readCount(value);
  // Text without digits reads as 0 and is refused here too.
  if (count < 1 || count > languageLimit()) {
    fatalStop("BAD \"NLingo=\" VALUE \"%s\" IN TELVANE.CFG", value);
  }
  makeTableOf(count);
}

void newLanguage(const char *name) {
  if (recordsMade >= languageCount) fatalStop("MORE THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG");
  // The page first: a stop while it is made leaves no record unowned.
  LanguageRecord **page = pageFor(recordsMade);
  auto *record = static_cast<LanguageRecord *>(allocZeroedOrStop(sizeof(LanguageRecord)));
  page[recordsMade % kPageEntries] = record;
  // Index plus 1, because the zeroed table uses 0 for an entry with no record yet.
  languageTable[recordsMade] = static_cast<LanguageHandle>(recordsMade) + 1;
  ++recordsMade;
  copyText(record->name, name, sizeof record->name);
}

// One line of the language phase.
void languageLine() {
  if (!scanKeyword("LNG")) return;
  scanTakeValue();
  if (scanKeyword("=")) {
    newLanguage(scanValue);
    return;
  }
  if (recordsMade == 0) fatalStop("FIRST LNGXXX= OPTION IN TELVANE.CFG MUST BE LNG=");
  // Option lines carry no language name, so their order in the file decides which record they
  // fill. Options not matched below are ignored.
  LanguageRecord *latest = languageRecord(static_cast<std::int16_t>(recordsMade - 1));
  if (scanKeyword("DSC=")) {
    copyText(latest->dsc, scanValue, sizeof latest->dsc);
  } else if (scanKeyword("EXT=")) {
    splitExtensions(latest, scanValue);
  } else if (scanKeyword("EDT=")) {
    copyText(latest->edt, scanValue, sizeof latest->edt);
  } else if (scanKeyword("YES=")) {
    copyText(latest->yes, scanValue, sizeof latest->yes);
  } else if (scanKeyword("NO=")) {
    copyText(latest->no, scanValue, sizeof latest->no);
  }
}

bool validLanguage(std::int16_t number) { return languageRecord(number) != nullptr; }

// Where the variant of a language's name begins: just past its first '/',
// or 0 when it has none.
std::uint16_t variantStart(std::int16_t number) {
  if (!validLanguage(number)) return 0;
  // The result is one past the slash: "French/DOS" gives 7, so 0 is free to mean none.
  return findPattern("/", languageRecord(number)->name);
}

// strchr also finds the terminator, so it is excluded first; otherwise skipping separators would
// run past the end of the text.
bool isSeparator(char c) { return c != '\0' && std::strchr(", \t;", c) != nullptr; }

}  // namespace

LanguageRecord *languageRecord(std::int16_t number) {
  if (languageTable == nullptr || number < 0 || number >= languageCount) return nullptr;
  return recordOf(languageTable[number]);
}

std::int16_t languageLimit() {
  return static_cast<std::int16_t>(UINT16_MAX / sizeof(LanguageHandle));
}

// Does nothing once a table exists. When it makes one, a later readLanguageConfig returns at once;
// these records have a name and otherwise zeroed fields.
void useLanguageNames(const char *const *names, std::int16_t count) {
  if (languageTable != nullptr || count < 1 || count > languageLimit()) return;
  makeTableOf(count);
  for (std::int16_t i = 0; i < count; ++i) newLanguage(names[i]);
}

void readLanguageConfig() {
  if (languageTable != nullptr) return;
  if (scanOpen("TELVANE.CFG") != 1) fatalStop("CANNOT FIND TELVANE.CFG");
  // Lines before "NLingo=" are passed over, LNG lines included, since there is no table to put
  // them in. The second loop carries on from the following line.
  while (languageTable == nullptr && scanReadLine() != ScanIdle) {
    if (scanState == ScanLineReady && scanKeyword("NLingo=")) makeTable(scanValue);
  }
  if (languageTable == nullptr) fatalStop("TELVANE.CFG IS MISSING THE \"NLingo=\" LINE");
  while (scanReadLine() != ScanIdle) {
    if (scanState == ScanLineReady) languageLine();
  }
  // Only too few can get here; newLanguage has already stopped on one too many.
  if (recordsMade != languageCount) fatalStop("LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG");
}

// An exact match wins at once, even after several partial ones, and the first of two equal names
// is taken. Without one, a partial match counts only when it is the sole one.
std::int16_t findLanguage(const char *name) {
  if (languageTable == nullptr) return -1;
  std::int16_t found = -1;
  int prefixes = 0;
  for (std::int16_t i = 0; i < languageCount; ++i) {
    const LanguageRecord *record = languageRecord(i);
    if (record == nullptr || !textStartsWith(name, record->name)) continue;
    if (sameText(name, record->name)) return i;
    ++prefixes;
    found = i;
  }
  return prefixes == 1 ? found : -1;
}

std::int16_t languageWithVariant(std::int16_t number, const char *variant) {
  std::uint16_t k = variantStart(number);
  if (k == 0) return -1;
  char candidate[kCandidateSize];
  // Copies k characters, slash included, plus the terminator: "French/DOS" with k = 7 leaves
  // "French/" for the variant to follow.
  copyText(candidate, languageRecord(number)->name, static_cast<std::uint16_t>(k + 1));
  appendText(candidate, variant, kCandidateSize);
  return findLanguage(candidate);
}

std::int16_t languageWithWord(std::int16_t number, const char *word) {
  std::uint16_t k = variantStart(number);
  if (k == 0) return -1;
  char candidate[kCandidateSize];
  copyText(candidate, word, kCandidateSize);
  // Starts at the slash itself, so "English" and "French/DOS" give "English/DOS".
  appendText(candidate, languageRecord(number)->name + k - 1, kCandidateSize);
  return findLanguage(candidate);
}

void startLanguageFallback(std::int16_t number) {
  fallbackOrigin = number;
  fallbackStep = 0;
}

// From "French/DOS" the calls offer "French/ANSI", then "English/DOS", then language 0 for good. A
// search that finds nothing, or only the origin, falls through to the next within the same call.
// An origin without a slash gives 0 at once.
std::int16_t nextFallbackLanguage() {
  if (fallbackStep == 0) {
    std::int16_t candidate = languageWithVariant(fallbackOrigin, "ANSI");
    if (candidate != -1 && candidate != fallbackOrigin) {
      fallbackStep = 1;
      return candidate;
    }
  }
  if (fallbackStep <= 1) {
    std::int16_t candidate = languageWithWord(fallbackOrigin, "English");
    if (candidate != -1 && candidate != fallbackOrigin) {
      fallbackStep = 2;
      return candidate;
    }
  }
  return 0;
}

void splitExtensions(LanguageRecord *record, const char *value) {
  // The empty first token serves a value with no extensions: all three slots then become empty.
  const char *tokens[3] = {"", nullptr, nullptr};
  std::uint16_t lengths[3] = {0, 0, 0};
  int found = 0;
  for (const char *p = value; *p != '\0' && found < 3;) {
    while (isSeparator(*p)) ++p;
    if (*p == '\0') break;
    tokens[found] = p;
    while (*p != '\0' && !isSeparator(*p)) ++p;
    lengths[found] = static_cast<std::uint16_t>(p - tokens[found]);
    ++found;
  }
  for (int slot = 0; slot < 3; ++slot) {
    // Slots without a token repeat the first: "c, h" gives c, h, c. Tokens after the third are
    // dropped.
    int from = slot < found ? slot : 0;
    std::uint16_t take = lengths[from] < kExtensionSize - 1 ? lengths[from] : kExtensionSize - 1;
    // Tokens are not terminated inside the value, so the size limits the copy; "xhtml" is cut to
    // "xhtm".
    copyText(record->ext[slot], tokens[from], static_cast<std::uint16_t>(take + 1));
    std::memset(record->ext[slot] + take, 0, kExtensionSize - take);
  }
}

void resetLanguageConfigForTest() {
  if (languageTable != nullptr) {
    // Records go first, since finding them needs both the table and the pages. Entries never
    // filled give null, which free accepts.
    for (std::int16_t i = 0; i < languageCount; ++i) std::free(languageRecord(i));
    std::free(languageTable);
  }
  for (LanguageRecord **&page : recordPages) {
    std::free(page);
    // pageFor makes a page only where it finds null, so a stale address would be used again.
    page = nullptr;
  }
  languageTable = nullptr;
  languageCount = 0;
  currentLanguage = 0;
  recordsMade = 0;
  fallbackOrigin = 0;
  fallbackStep = 0;
}

}  // namespace zunpak
