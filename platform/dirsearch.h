// The DOS directory search (find first / find next) on the host, with the
// disk transfer area that receives each match.
//
// A pattern is a DOS path whose last component may hold the wildcards '*'
// and '?' with their DOS 8.3 meaning: the component is spread over an
// 8-character name field and a 3-character extension field, '*' fills the
// rest of its field with '?', and '?' matches any character or the padding
// after a shorter name ("A?.*" finds A.TXT and AB.TXT; "*" alone finds only
// names without an extension; "*.*" finds them all).  Only host names that
// are valid 8.3 names take part; they are compared without regard to case,
// and the matches come in the order of their 8.3 names.
#pragma once
#include <cstdint>

namespace zunpak {

// The DOS find record: 21 bytes of search state, then the match's attribute
// (offset 21), packed time (22) and date (24), size (26) and its name with
// a NUL (30, 13 bytes).  The numbers are little-endian.
const int kFindRecordSize = 43;
const int kFindAttributeOffset = 21;
const int kFindTimeOffset = 22;
const int kFindDateOffset = 24;
const int kFindSizeOffset = 26;
const int kFindNameOffset = 30;
struct DosFindRecord {
  unsigned char bytes[kFindRecordSize];
};

// Attribute bits.
const std::uint16_t kDosReadOnly = 0x01;
const std::uint16_t kDosDirectory = 0x10;
const std::uint16_t kDosArchive = 0x20;

// DOS error codes of the search.
const int kDosPathNotFound = 3;
const int kDosNoMoreFiles = 18;

// The disk transfer area: where find first and find next put their record.
// At start it is an area of the platform's own.
void *dosGetTransferArea();
void dosSetTransferArea(void *area);

// Searches for the first match of `pattern` into the record at the transfer
// area.  `attributes` 0 finds plain files; with kDosDirectory directories
// are found as well.  0 on success, else a DOS error code.
int dosFindFirst(const char *pattern, std::uint16_t attributes);

// The next match of the search whose record is at the transfer area.
int dosFindNext();

// The name field of a find record.
const char *findRecordName(const DosFindRecord *record);

// 1 when the 8.3 name `name` matches the wildcard component `pattern`.
int dosNameMatches(const char *pattern, const char *name);

}  // namespace zunpak
