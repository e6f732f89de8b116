// The language configuration: reads the host's TELVANE.CFG (through TFSCAN)
// into a table of language records, finds languages by name, and walks the
// fall-back chain of a language: same language word with the variant
// "ANSI", then the word "English" with the same variant, then language 0.
// currentLanguage is the host's to set.  Every failure is fatal.
//
// TELVANE.CFG: "NLingo=n", then n "LNG=name" lines, each followed by its
// "LNGDSC=", "LNGEXT=", "LNGEDT=", "LNGYES=", "LNGNO=" lines (keys without
// regard to case; spaces may stand after "LNG").  Other lines are ignored.
#pragma once
#include <cstdint>

namespace zunpak {

struct LanguageRecord {
  char name[16];
  char dsc[51];
  char ext[3][5];
  char edt[41];
  char yes[13];
  char no[13];
};

extern std::int16_t languageCount;
extern std::int16_t currentLanguage;

// The language table: languageCount entries of 4 bytes each (so one block
// holds up to 16,383 of them), or none until the configuration has been
// read - its presence says the file was read.  Entry i is the handle of
// the record made by the (i+1)-th "LNG=" line, 0 while there is none;
// languageRecord gives the record itself.
using LanguageHandle = std::uint32_t;
extern LanguageHandle *languageTable;

// The record of language `number`; null when there is none (no table, a
// number out of range, or no "LNG=" line for it yet).
LanguageRecord *languageRecord(std::int16_t number);

// Reads TELVANE.CFG from the current directory, once.
void readLanguageConfig();

// For a program without TELVANE.CFG: makes the table from `count` names
// (1 up to languageLimit()), as "LNG=" lines of them would; nothing when
// a table is already there.
void useLanguageNames(const char *const *names, std::int16_t count);

// The language named `name` (ignoring case), or else the one language whose
// name begins with it; -1 when there is none or the prefix is ambiguous.
std::int16_t findLanguage(const char *name);

// The language with the word of language `number` and the given variant
// (or the given word and that language's variant); -1 when there is none.
std::int16_t languageWithVariant(std::int16_t number, const char *variant);
std::int16_t languageWithWord(std::int16_t number, const char *word);

// Starts a fall-back chain at `number`; each nextFallbackLanguage gives the
// next language of the chain, and 0 once it is exhausted.
void startLanguageFallback(std::int16_t number);
std::int16_t nextFallbackLanguage();

// Fills the three extension slots from a list split at ", \t;".
void splitExtensions(LanguageRecord *record, const char *value);

// The most languages a table can hold: its entries must fit one block.
std::int16_t languageLimit();

}  // namespace zunpak
