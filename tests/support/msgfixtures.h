// Helpers for the tests of the scanner, the language configuration and the
// message files: a scratch folder made the current directory, and message
// files put together byte by byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testdirs.h"

// A TempDir that is the current directory while the object lives, so that
// TELVANE.CFG and CATASTRO.TXT are looked for and written there.
struct InTempDir {
  InTempDir();
  ~InTempDir();
  InTempDir(const InTempDir &) = delete;
  InTempDir &operator=(const InTempDir &) = delete;
  std::string path(const std::string &name) const { return dir.path(name); }
  void write(const std::string &name, const std::string &bytes) const;
  TempDir dir;
  std::string previous;
};

// Little-endian pieces.
std::string le16(std::uint32_t value);
std::string le32(std::uint32_t value);

// The 16-byte trailer.
std::string messageTrailer(std::uint32_t languageList, std::uint32_t lengthTable,
                           std::uint32_t pointerArray, std::int16_t languageTotal,
                           std::int16_t messageTotal);

// A well-formed message file: texts[m][l] is message m in file language l
// ("" for none).  With one language there is no length table.
std::string buildMessageFile(const std::vector<std::string> &languages,
                             const std::vector<std::vector<std::string>> &texts);

// A TELVANE.CFG naming these languages in order.
std::string languageConfig(const std::vector<std::string> &names);

// A regular expression that matches `text` literally (for death tests).
std::string literally(const std::string &text);
