/*
 * Checks a message file from its end forwards and records its layout. inspectMessageFile resolves
 * the path, opens the file and runs readLayout, which takes the trailer first because its counts
 * and offsets steer the reading of the names, pointers and lengths. A Reading carries the file,
 * the end of the usable area and the reason for a refusal through these steps. The text bytes
 * themselves are not read; only their positions and lengths are checked.
 */
#include "inspect.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dosfile.h"

using namespace zunpak;

namespace {

// The library's limits: its path buffer, the pointer array and length
// table that must each fit one block, and a stored name of 15 characters.
const std::size_t kPathLimit = 99;
const std::int32_t kMaxMessages = 16382;
// An exclusive bound: 32767 entries still pass, the same limit that compile.cpp keeps.
const std::int32_t kMaxLengthEntries = 32768;
// Fifteen characters and the terminating zero.
const std::size_t kStoredNameSize = 16;
const std::int64_t kTrailerSize = 16;

std::uint32_t little(const unsigned char *bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// `count` bytes at `offset`, which must lie inside the file's first `end`
// bytes.
bool readAt(std::FILE *file, std::int64_t end, std::int64_t offset, std::size_t count,
            unsigned char *bytes) {
  // The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
  // and pass.
  if (offset < 0 || offset + static_cast<std::int64_t>(count) > end) return false;
  return fseeko(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

struct Reading {
  std::FILE *file;
  std::int64_t end;  // where the trailer begins
  // Completes the sentence "is not a message file: ..."; may stay empty when a seek or read fails.
  std::string problem;
};

bool readTrailer(Reading &r, std::uint32_t offsets[3], std::int32_t *languages,
                 std::int32_t *messages) {
  unsigned char bytes[kTrailerSize];
  if (fseeko(r.file, 0, SEEK_END) != 0) return false;
  std::int64_t size = ftello(r.file);
  if (size < kTrailerSize) {
    r.problem = "it is shorter than a trailer of 16 bytes";
    return false;
  }
  r.end = size - kTrailerSize;
  // The limit here is the full size, since the trailer lies beyond r.end.
  if (!readAt(r.file, size, r.end, sizeof bytes, bytes)) return false;
  for (int i = 0; i < 3; ++i) offsets[i] = little(bytes + 4 * i, 4);
  *languages = static_cast<std::int16_t>(little(bytes + 12, 2));
  *messages = static_cast<std::int16_t>(little(bytes + 14, 2));
  // Counts are read as signed 16-bit values, so 0x8000 and above arrive negative and are refused.
  // The product matters only with several languages, as one language has no length table.
  if (*languages < 0 || *messages < 0 || *messages > kMaxMessages ||
      (*languages > 1 && *languages * *messages >= kMaxLengthEntries)) {
    r.problem = "its trailer gives " + std::to_string(*languages) + " languages and " +
                std::to_string(*messages) + " messages";
    return false;
  }
  return true;
}

bool readLanguages(Reading &r, std::uint32_t at, std::int32_t count, MessageFileLayout &layout) {
  std::int64_t offset = at;
  for (std::int32_t l = 0; l < count; ++l) {
    unsigned char bytes[kStoredNameSize];
    std::size_t n = 0;
    while (n < kStoredNameSize && readAt(r.file, r.end, offset + static_cast<std::int64_t>(n), 1,
                                         bytes + n) && bytes[n] != 0)
      ++n;
    // A name of 15 characters has its zero at index 15 and passes; 16 bytes without a zero fail,
    // and so does a name that runs into the trailer.
    if (n == kStoredNameSize || offset + static_cast<std::int64_t>(n) >= r.end) {
      r.problem = "its language list is damaged";
      return false;
    }
    layout.languages.emplace_back(reinterpret_cast<const char *>(bytes), n);
    offset += static_cast<std::int64_t>(n) + 1;
  }
  return true;
}

bool readPointers(Reading &r, std::uint32_t at, std::int32_t messages,
                  std::vector<std::uint32_t> &pointers) {
  // One pointer more than messages, because singleLengths takes the end of message m from pointer
  // m + 1.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(messages + 1) * 4);
  if (!readAt(r.file, r.end, at, bytes.size(), bytes.data())) {
    r.problem = "its pointer array lies outside it";
    return false;
  }
  for (std::int32_t i = 0; i <= messages; ++i) pointers.push_back(little(&bytes[4 * i], 4));
  return true;
}

// One language: a text runs from its pointer to the next.
bool singleLengths(Reading &r, const std::vector<std::uint32_t> &pointers, MessageFileLayout &layout) {
  for (std::int32_t m = 0; m < layout.messageTotal; ++m) {
    std::uint32_t from = pointers[m], to = pointers[m + 1];
    // The order test comes first because the unsigned difference would wrap. Pointers 0, 2, 2, 5
    // give the lengths 2, 0 and 3.
    if (to < from || to - from > UINT16_MAX || to > r.end) {
      r.problem = "the text of message " + std::to_string(m) + " lies outside it";
      return false;
    }
    layout.lengths.push_back({to - from});
  }
  return true;
}

bool tableLengths(Reading &r, std::uint32_t at, std::int32_t languages,
                  const std::vector<std::uint32_t> &pointers, MessageFileLayout &layout) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(languages * layout.messageTotal) * 2);
  if (!readAt(r.file, r.end, at, bytes.size(), bytes.data())) {
    r.problem = "its length table lies outside it";
    return false;
  }
  for (std::int32_t m = 0; m < layout.messageTotal; ++m) {
    std::vector<std::uint32_t> row;
    // A message's texts stand back to back from its pointer: with pointer 100 and lengths 5, 0 and
    // 7 they end at 112, which must not pass r.end.
    std::int64_t end = pointers[m];
    for (std::int32_t l = 0; l < languages; ++l) {
      row.push_back(little(&bytes[2 * (m * languages + l)], 2));
      end += row.back();
    }
    if (end > r.end) {
      r.problem = "the texts of message " + std::to_string(m) + " lie outside it";
      return false;
    }
    layout.lengths.push_back(row);
  }
  return true;
}

bool readLayout(Reading &r, MessageFileLayout &layout) {
  std::uint32_t offsets[3];
  std::int32_t languages = 0;
  if (!readTrailer(r, offsets, &languages, &layout.messageTotal)) return false;
  // offsets holds the language list, the length table and the pointer array, in that order.
  if (offsets[0] > r.end) {
    r.problem = "its language list lies outside it";
    return false;
  }
  std::vector<std::uint32_t> pointers;
  if (!readLanguages(r, offsets[0], languages, layout) ||
      !readPointers(r, offsets[2], layout.messageTotal, pointers))
    return false;
  // The length table's offset is used only here; compile.cpp writes 0 there for a single language.
  if (languages > 1) return tableLengths(r, offsets[1], languages, pointers, layout);
  return singleLengths(r, pointers, layout);
}

}  // namespace

std::string messageFilePath(const char *name) {
  const char *folder = std::getenv("MCVPATH");
  bool ownPlace = (name[0] != '\0' && name[1] == ':') || std::strchr(name, '\\') != nullptr;
  if (folder == nullptr || *folder == '\0' || ownPlace) return name;
  std::string path = folder;
  // A folder ending in '\' or ':' is joined as it is: "C:" and "A.MSG" give "C:A.MSG", while
  // "C:\MSG" gets a '\' between.
  if (path.back() != '\\' && path.back() != ':') path += '\\';
  path += name;
  return path.size() > kPathLimit ? std::string() : path;
}

bool inspectMessageFile(const char *name, MessageFileLayout &layout, std::string &error) {
  layout = MessageFileLayout();
  layout.path = messageFilePath(name);
  if (layout.path.empty()) {
    error = std::string("the path of ") + name + " in MCVPATH is too long";
    return false;
  }
  // Cleared so that a failed open that sets no errno can be told apart; it is then reported as
  // ENOENT.
  errno = 0;
  std::FILE *file = dosOpenRead(layout.path.c_str());
  if (file == nullptr) {
    error = "cannot open " + layout.path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  Reading r = {file, 0, ""};
  bool good = readLayout(r, layout);
  bool failedRead = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  int readError = errno;
  std::fclose(file);
  if (good) return true;
  // Tested before r.problem is used, because a failed read can also leave a message there about a
  // part lying outside the file.
  if (failedRead)
    error = "cannot read " + layout.path + ": " + std::strerror(readError);
  else
    error = layout.path + " is not a message file" + (r.problem.empty() ? "" : ": " + r.problem);
  return false;
}

bool messageHasText(const MessageFileLayout &layout, std::int32_t number) {
  // The number is not checked here; it must be from 0 to messageTotal - 1, in a layout that
  // inspectMessageFile has accepted.
  for (std::uint32_t length : layout.lengths[static_cast<std::size_t>(number)])
    if (length > 0) return true;
  return false;
}
