/*
 * Answers the DOS directory search from a snapshot: dosFindFirst reads the whole host directory,
 * sorts the matches into one of a fixed set of slots and delivers the first, and dosFindNext
 * delivers the rest without looking at the disk again. Patterns and host names are both spread
 * over 11 blank-padded characters, so matching is a comparison position by position. The record at
 * the transfer area carries a tag and a serial that lead back to its slot, so the same record must
 * be at the same address for each following call.
 */
#include "platform/dirsearch.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/dosfile.h"

namespace zunpak {

namespace {

const int kFieldWidth = 11;  // 8 + 3, the name and extension fields
const int kSearchSlots = 8;
const unsigned char kSearchTag[4] = {'Z', 'F', 'N', 'D'};

// One search in progress, found again through the address of its record
// and the serial stored in the record's first bytes.
struct Search {
  const void *record = nullptr;
  std::uint32_t serial = 0;
  std::vector<std::string> names;
  std::vector<struct stat> facts;
  std::size_t next = 0;
};

unsigned char defaultArea[128] = {};
void *transferArea = defaultArea;
Search searches[kSearchSlots];
std::uint32_t lastSerial = 0;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Spreads a wildcard component over the two fields, upper-cased.
void spreadPattern(const char *pattern, char field[kFieldWidth]) {
  std::memset(field, ' ', kFieldWidth);
  const char *p = pattern;
  int start = 0;
  int width = 8;
  for (int part = 0; part < 2; ++part) {
    for (int i = 0; *p != '\0' && *p != '.'; ++p) {
      if (i >= width) continue;  // longer than the field: cut, as DOS does
      if (*p == '*') {
        std::memset(field + start + i, '?', width - i);
        i = width;
      } else {
        field[start + i++] = upper(*p);
      }
    }
    if (*p == '.') ++p;
    start = 8;
    width = 3;
  }
}

// Spreads a host name over the fields; false when it is no valid 8.3 name.
bool spreadName(const char *name, char field[kFieldWidth]) {
  std::memset(field, ' ', kFieldWidth);
  const char *dot = std::strchr(name, '.');
  std::size_t base = dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  std::size_t ext = dot != nullptr ? std::strlen(dot + 1) : 0;
  // An empty base rejects the host's "." and ".." entries as well as names like ".rc"; a dot with
  // nothing after it is rejected too.
  if (base < 1 || base > 8 || ext > 3 || (dot != nullptr && ext == 0)) return false;
  for (const char *p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (p == dot) continue;
    // The dot in this list catches a second one: "A.B.C" passes the length tests with the
    // extension "B.C" but fails here.
    if (c <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|.", c) != nullptr) return false;
  }
  for (std::size_t i = 0; i < base; ++i) field[i] = upper(name[i]);
  for (std::size_t i = 0; i < ext; ++i) field[8 + i] = upper(dot[1 + i]);
  return true;
}

bool fieldsMatch(const char pattern[kFieldWidth], const char name[kFieldWidth]) {
  for (int i = 0; i < kFieldWidth; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::uint16_t packedTime(const std::tm &t) {
  // Hour, minute and second share 5, 6 and 5 bits, so seconds are halved: 13:45:30 gives 26624 +
  // 1440 + 15 = 0x6DAF.
  return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

std::uint16_t packedDate(const std::tm &t) {
  if (t.tm_year < 80) return (1 << 5) | 1;  // before 1980: 1-Jan-1980
  // The year has 7 bits counted from 1980, so later years are held at 2107. 15 March 2024 gives
  // 22528 + 96 + 15 = 0x586F.
  int year = std::min(t.tm_year - 80, 127);
  return static_cast<std::uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

void putLittle(unsigned char *at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void fillRecord(unsigned char *record, const std::string &name, const struct stat &facts) {
  std::tm t = {};
  localtime_r(&facts.st_mtime, &t);
  std::uint16_t attribute = S_ISDIR(facts.st_mode) ? kDosDirectory : kDosArchive;
  if ((facts.st_mode & S_IWUSR) == 0) attribute |= kDosReadOnly;
  record[kFindAttributeOffset] = static_cast<unsigned char>(attribute);
  putLittle(record + kFindTimeOffset, packedTime(t), 2);
  putLittle(record + kFindDateOffset, packedDate(t), 2);
  std::uint64_t size = S_ISDIR(facts.st_mode) ? 0 : static_cast<std::uint64_t>(facts.st_size);
  // The size field has 32 bits; a larger file shows 4294967295 instead of a wrapped, small number.
  putLittle(record + kFindSizeOffset, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)), 4);
  std::memset(record + kFindNameOffset, 0, 13);
  // Names got here through spreadName, so they have at most 8 + 1 + 3 characters, and the 13 bytes
  // just cleared keep a NUL behind them.
  std::memcpy(record + kFindNameOffset, name.c_str(), name.size());  // at most 12
}

// The slot of the search whose record is at `record`, or null.
Search *searchOf(const unsigned char *record) {
  // The tag only shows that the bytes were written by a search. Address and serial must match as
  // well, so a record copied elsewhere, or one whose slot has since been taken, finds nothing.
  if (std::memcmp(record, kSearchTag, 4) != 0) return nullptr;
  std::uint32_t serial = 0;
  for (int i = 0; i < 4; ++i) serial |= static_cast<std::uint32_t>(record[4 + i]) << (8 * i);
  for (Search &s : searches) {
    if (s.record == record && s.serial == serial) return &s;
  }
  return nullptr;
}

// A slot for a new search: the record's own, else the one unused longest.
Search *slotFor(const unsigned char *record) {
  Search *slot = searchOf(record);
  if (slot != nullptr) return slot;
  // Serials grow with each dosFindFirst, so the lowest belongs to the search started earliest, and
  // slots not used yet hold 0 and go first. With all eight taken, a ninth record displaces that
  // earliest search, whose next dosFindNext returns kDosNoMoreFiles.
  slot = &searches[0];
  for (Search &s : searches) {
    if (s.serial < slot->serial) slot = &s;
  }
  return slot;
}

// The directory part of a DOS pattern and its last component.
void splitPattern(const char *pattern, std::string &directory, const char *&component) {
  component = pattern;
  for (const char *p = pattern; *p != '\0'; ++p) {
    // The separator stays with the directory: "C:\DIR\*.TXT" splits into "C:\DIR\" and "*.TXT", so
    // collect can append a file name directly.
    if (*p == '\\' || *p == '/' || *p == ':') component = p + 1;
  }
  directory.assign(pattern, static_cast<std::size_t>(component - pattern));
}

int yieldNext(Search &s, unsigned char *record) {
  // At the end the record is left alone and still shows the last match.
  if (s.next >= s.names.size()) return kDosNoMoreFiles;
  fillRecord(record, s.names[s.next], s.facts[s.next]);
  ++s.next;
  return 0;
}

// One match as found: its 8.3 fields (the sort key), host name and status.
struct Match {
  std::string fields;
  std::string name;
  struct stat facts;
};

// The matches of `component` in the host directory, sorted by their fields.
int collect(Search &s, const std::string &hostDirectory, const char *component,
            std::uint16_t attributes) {
  DIR *dir = opendir(hostDirectory.empty() ? "." : hostDirectory.c_str());
  if (dir == nullptr) return kDosPathNotFound;
  char wanted[kFieldWidth];
  spreadPattern(component, wanted);
  std::vector<Match> found;
  while (struct dirent *entry = readdir(dir)) {
    char field[kFieldWidth];
    if (!spreadName(entry->d_name, field) || !fieldsMatch(wanted, field)) continue;
    Match m{std::string(field, kFieldWidth), entry->d_name, {}};
    // stat follows symbolic links, so a link counts as what it leads to; a dangling link or a file
    // just removed is passed over.
    if (stat((hostDirectory + m.name).c_str(), &m.facts) != 0) continue;
    bool plain = S_ISREG(m.facts.st_mode);
    bool directory = S_ISDIR(m.facts.st_mode) && (attributes & kDosDirectory) != 0;
    if (plain || directory) found.push_back(m);
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const Match &a, const Match &b) {
    // readdir promises no order, hence the sort. On a host that tells case apart, "README.TXT" and
    // "readme.txt" have equal fields, and the host name then decides, so repeated searches agree.
    return a.fields != b.fields ? a.fields < b.fields : a.name < b.name;
  });
  s.names.clear();
  s.facts.clear();
  for (const Match &m : found) {
    s.names.push_back(m.name);
    s.facts.push_back(m.facts);
  }
  s.next = 0;
  return 0;
}

}  // namespace

void *dosGetTransferArea() { return transferArea; }

void dosSetTransferArea(void *area) { transferArea = area; }

int dosFindFirst(const char *pattern, std::uint16_t attributes) {
  auto *record = static_cast<unsigned char *>(transferArea);
  std::string directory;
  const char *component = nullptr;
  splitPattern(pattern, directory, component);
  std::string hostDirectory = dosHostPath(directory.c_str());
  if (!directory.empty() && hostDirectory.empty()) hostDirectory = "./";  // "C:" alone
  Search *s = slotFor(record);
  s->record = record;
  s->serial = ++lastSerial;
  // The tag and serial go in before the directory is read, since fillRecord writes only from the
  // attribute byte on and dosFindNext needs them.
  std::memcpy(record, kSearchTag, 4);
  putLittle(record + 4, s->serial, 4);
  // A pattern that ends in a separator or a colon names no file, so it matches nothing.
  if (*component == '\0') {
    s->names.clear();
    s->next = 0;
    return kDosNoMoreFiles;
  }
  int error = collect(*s, hostDirectory, component, attributes);
  if (error != 0) return error;
  return yieldNext(*s, record);
}

int dosFindNext() {
  auto *record = static_cast<unsigned char *>(transferArea);
  Search *s = searchOf(record);
  if (s == nullptr) return kDosNoMoreFiles;
  return yieldNext(*s, record);
}

const char *findRecordName(const DosFindRecord *record) {
  return reinterpret_cast<const char *>(record->bytes + kFindNameOffset);
}

int dosNameMatches(const char *pattern, const char *name) {
  char wanted[kFieldWidth];
  char field[kFieldWidth];
  spreadPattern(pattern, wanted);
  return spreadName(name, field) && fieldsMatch(wanted, field) ? 1 : 0;
}

}  // namespace zunpak
