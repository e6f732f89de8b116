/*
 * Builds the surroundings of a message file test: a scratch current directory, the configuration
 * text and the binary message file. buildMessageFile appends each section to one string and notes
 * its size beforehand as the section's offset, so the trailer can be written last from offsets
 * already known.
 */
#include "msgfixtures.h"

#include <stdexcept>
#include <unistd.h>

InTempDir::InTempDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) throw std::runtime_error("getcwd failed");
  previous = buf;
  if (chdir(dir.root.c_str()) != 0) throw std::runtime_error("chdir failed");
}

InTempDir::~InTempDir() {
  // This body runs before the members are destroyed, so the process leaves the folder before dir
  // goes.
  if (chdir(previous.c_str()) != 0) {
    // Nothing sensible to do in a destructor; the next test starts afresh.
  }
}

void InTempDir::write(const std::string &name, const std::string &bytes) const {
  writeFile(dir.path(name), bytes);
}

// Higher bits are dropped: 0x12345 gives the bytes 45 23.
std::string le16(std::uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string messageTrailer(std::uint32_t languageList, std::uint32_t lengthTable,
                           std::uint32_t pointerArray, std::int16_t languageTotal,
                           std::int16_t messageTotal) {
  // Three offsets of 4 bytes and two counts of 2 make the 16 bytes. A negative count is kept as
  // its bit pattern, -1 as FF FF, so bad counts can be written too.
  return le32(languageList) + le32(lengthTable) + le32(pointerArray) +
         le16(static_cast<std::uint16_t>(languageTotal)) +
         le16(static_cast<std::uint16_t>(messageTotal));
}

// Layout: a 4-byte lead-in (so no offset is 0), the texts, the language
// list, the pointer array, the length table, the trailer.
std::string buildMessageFile(const std::vector<std::string> &languages,
                             const std::vector<std::vector<std::string>> &texts) {
  std::string file = "HEAD";
  std::vector<std::uint32_t> pointers;
  std::string lengths;
  for (const auto &message : texts) {
    pointers.push_back(static_cast<std::uint32_t>(file.size()));
    for (std::size_t l = 0; l < languages.size(); ++l) {
      // A message with fewer texts than languages gets empty ones of length 0; surplus texts are
      // left out.
      std::string text = l < message.size() ? message[l] : "";
      file += text;
      lengths += le16(static_cast<std::uint32_t>(text.size()));
    }
  }
  // One pointer more than there are messages marks the end of the last one. With one language and
  // the texts "ab" and "cde" the pointers are 4, 6 and 9.
  pointers.push_back(static_cast<std::uint32_t>(file.size()));
  auto languageList = static_cast<std::uint32_t>(file.size());
  for (const auto &name : languages) file += name + std::string(1, '\0');
  auto pointerArray = static_cast<std::uint32_t>(file.size());
  for (std::uint32_t p : pointers) file += le32(p);
  std::uint32_t lengthTable = 0;
  if (languages.size() > 1) {
    lengthTable = static_cast<std::uint32_t>(file.size());
    file += lengths;
  }
  return file + messageTrailer(languageList, lengthTable, pointerArray,
                               static_cast<std::int16_t>(languages.size()),
                               static_cast<std::int16_t>(texts.size()));
}

std::string languageConfig(const std::vector<std::string> &names) {
  std::string text = "NLingo=" + std::to_string(names.size()) + "\r\n";
  for (const auto &name : names) text += "LNG=" + name + "\r\n";
  return text;
}

std::string literally(const std::string &text) {
  std::string pattern;
  for (char c : text) {
    // Each special character gets a backslash in front, so a dot matches only a dot.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}
