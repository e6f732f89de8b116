// Damaged and hostile message files and configurations: whatever the bytes,
// opening and reading every message in every language ends either normally
// or in a fatal stop, never in a crash (run this under the sanitize preset
// to have every read checked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>

#include "msg/language.h"
#include "msg/msgfile.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

bool normalOrFatal(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 90);
}

// Opens the file and reads every message in every host language.
[[noreturn]] void readEverything(std::uint16_t bufferSize) {
  readLanguageConfig();
  INIMSG(bufferSize);
  MessageFile *file = openMessageFile("X.MSG");
  for (std::int16_t h = 0; h < languageCount; ++h) {
    currentLanguage = h;
    for (std::int16_t n = 0; n < file->trailer.messageTotal && n < 64; ++n) {
      if (locateMessage(n) != 0) readMessage(n);
    }
  }
  closeMessageFile(file);
  std::exit(0);
}

std::string mutated(std::string bytes, std::mt19937 &random) {
  int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes; ++i) {
    switch (random() % 4) {
      case 0:  // one byte anywhere
        bytes[random() % bytes.size()] = static_cast<char>(random());
        break;
      case 1:  // one byte of the trailer, where the counts and offsets are
        bytes[bytes.size() - 1 - random() % 16] = static_cast<char>(random());
        break;
      case 2:  // a byte of the trailer set to an extreme
        bytes[bytes.size() - 1 - random() % 16] = (random() % 2) ? '\xff' : '\x7f';
        break;
      default:  // cut or grow
        if (random() % 2 && bytes.size() > 20) {
          bytes.erase(random() % bytes.size(), 1 + random() % 8);
        } else {
          bytes.insert(random() % bytes.size(), std::string(1 + random() % 8, static_cast<char>(random())));
        }
        break;
    }
  }
  return bytes;
}

TEST(MessageFileDamage, MutatedFilesNeverCrash) {
  const std::string config = languageConfig({"English/ANSI", "French/ANSI", "French/TTY", "English/TTY"});
  const std::string files[] = {
      buildMessageFile({"English/ANSI", "French/ANSI", "English/TTY"},
                       {{"one", "un", "1"}, {"two", "", "2"}, {"", "trois", ""}, {"four", "quatre", "4"}}),
      buildMessageFile({"English/ANSI"}, {{"alpha"}, {""}, {"gamma gamma"}}),
  };
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = mutated(files[round % 2], random);
    std::uint16_t size = static_cast<std::uint16_t>(1 + random() % 12);
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("TELVANE.CFG", config);
          here.write("X.MSG", bytes);
          readEverything(size);
        },
        normalOrFatal, "")
        << "round " << round;
  }
}

TEST(LanguageConfigDamage, MutatedConfigurationsNeverCrash) {
  const std::string config =
      "NLingo=3\r\nLNG=English/ANSI\r\nLNGDSC=Plain\r\nLNGEXT=a;b;c\r\n"
      "LNG = French/ANSI\r\nLNGYES=Oui\r\nLNGNO=Non\r\nLNG=French/TTY\r\nLNGEDT=ed\r\n";
  const std::string alphabet = "=LNGlng; ,\t\r\n\x1a-0123/ANSIxyz";
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text = config;
    for (int i = 0; i < 1 + static_cast<int>(random() % 5); ++i) {
      std::size_t at = random() % text.size();
      if (random() % 3 == 0) {
        text.erase(at, 1 + random() % 6);
      } else {
        text.insert(at, std::string(1 + random() % 40, alphabet[random() % alphabet.size()]));
      }
      if (text.empty()) text.assign(1, 'x');
    }
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("TELVANE.CFG", text);
          readLanguageConfig();
          for (std::int16_t h = 0; h < languageCount; ++h) {
            startLanguageFallback(h);
            for (int i = 0; i < 3; ++i) nextFallbackLanguage();
            findLanguage(languageRecord(h)->name);
          }
          std::exit(0);
        },
        normalOrFatal, "")
        << "round " << round;
  }
}

}  // namespace
