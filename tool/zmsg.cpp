// zmsg: compiles message sources into message files and reads them back the
// way a host program does.
//
//   zmsg build SOURCE OUTPUT
//   zmsg show [-l LANGUAGE] [-b BYTES] FILE NUMBER
//   zmsg list FILE
//
// A user's mistake (bad arguments, a missing file, a file that is not a
// message file, a message number outside it or one without any text) ends
// with a "ZMSG: " message and status 1; the library's fatal stop is left
// for what it cannot go on from.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "msg/language.h"
#include "msg/msgfile.h"
#include "msg/textutil.h"
#include "msg/tfscan.h"
#include "platform/files.h"
#include "platform/outfile.h"
#include "support/memory.h"
#include "zmsg/compile.h"
#include "zmsg/inspect.h"

using namespace zunpak;

namespace {

const char *const versionText = "1.00";

void printUsage(std::FILE *stream) {
  std::fputs(
      "usage: zmsg build SOURCE OUTPUT\n"
      "       zmsg show [-l LANGUAGE] [-b BYTES] FILE NUMBER\n"
      "       zmsg list FILE\n",
      stream);
}

int usage() {
  printUsage(stderr);
  return 1;
}

int failure(const std::string &what) {
  std::fprintf(stderr, "ZMSG: %s\n", what.c_str());
  return 1;
}

// The whole source, or false when it cannot be read (a folder, say).
bool readSource(std::FILE *in, std::string &text) {
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, n);
  return std::ferror(in) == 0;
}

// Through a temporary that takes the name only when the whole file is
// there: an existing file of the name survives every failure.
int writeMessageFile(const char *outputName, const std::string &bytes) {
  std::FILE *out = openOutputFile(outputName, nullptr);
  if (out == nullptr) return failure(std::string("cannot write ") + outputName + ": " + std::strerror(errno));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  if (written && commitOutputFile() == 1) return 0;
  if (written) error = errno;
  abandonOutputFile();
  return failure(std::string("cannot write ") + outputName + ": " + std::strerror(error));
}

int build(const char *sourceName, const char *outputName) {
  // Writing the output would replace the source.
  if (sameText(sourceName, outputName) != 0 || sameFile(sourceName, outputName) != 0)
    return failure(std::string("cannot build ") + sourceName + " into itself");
  std::FILE *in = std::fopen(sourceName, "rb");
  if (in == nullptr) return failure(std::string("cannot open ") + sourceName + ": " + std::strerror(errno));
  std::string text;
  bool read = readSource(in, text);
  int readError = errno;
  std::fclose(in);
  if (!read) return failure(std::string("cannot read ") + sourceName + ": " + std::strerror(readError));
  MessageSource source;
  std::string error;
  if (!parseMessageSource(text, sourceName, source, error)) return failure(error);
  std::string bytes = messageFileBytes(source);
  return writeMessageFile(outputName, bytes);
}

// A decimal number within [low, high]; false for anything else.
bool number(const char *text, long low, long high, long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && errno == 0 && value >= low && value <= high;
}

bool configurationPresent() {
  DosFindRecord block = {};
  return findFirstFile(&block, "TELVANE.CFG", 0) == 1;
}

std::string lowered(const std::string &text) {
  std::string low = text;
  for (char &c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low;
}

// The language named `wanted` (case ignored), or else the one whose name
// begins with it; -1 after a message naming `where` the names come from.
int chooseLanguage(const char *wanted, const std::vector<std::string> &names,
                   const std::string &where) {
  std::string key = lowered(wanted);
  std::vector<int> candidates;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = lowered(names[i]);
    if (name == key) return static_cast<int>(i);
    if (name.compare(0, key.size(), key) == 0) candidates.push_back(static_cast<int>(i));
  }
  if (candidates.size() == 1) return candidates[0];
  if (candidates.empty()) {
    failure(std::string("no language \"") + wanted + "\" in " + where);
    return -1;
  }
  std::string list;
  for (int i : candidates) list += (list.empty() ? "" : ", ") + names[static_cast<std::size_t>(i)];
  failure(std::string("language \"") + wanted + "\" is ambiguous: " + list);
  return -1;
}

std::vector<std::string> configuredLanguages() {
  std::vector<std::string> names;
  for (std::int16_t i = 0; i < languageCount; ++i) names.emplace_back(languageRecord(i)->name);
  return names;
}

// Without a TELVANE.CFG the host's languages are the file's own, so that
// -l can choose among them and their fall-back chains work as a host's.
void useFileLanguages(const std::vector<std::string> &names) {
  std::vector<const char *> texts;
  for (const std::string &name : names) texts.push_back(name.c_str());
  useLanguageNames(texts.data(), static_cast<std::int16_t>(texts.size()));
}

// Sets the current language from -l; false after a message.
bool selectLanguage(const char *wanted, const MessageFileLayout &layout) {
  bool configured = languageTable != nullptr;
  if (!configured && layout.languages.size() > static_cast<std::size_t>(languageLimit())) {
    failure("-l: " + layout.path + " has more languages than a host takes");
    return false;
  }
  int found = chooseLanguage(wanted, configured ? configuredLanguages() : layout.languages,
                             configured ? std::string("TELVANE.CFG") : layout.path);
  if (found < 0) return false;
  if (!configured) useFileLanguages(layout.languages);
  currentLanguage = static_cast<std::int16_t>(found);
  return true;
}

// The message must be in the file and have a text in some language.
bool messageReadable(const MessageFileLayout &layout, long message) {
  if (message < 0 || message >= layout.messageTotal) {
    std::string holds = layout.messageTotal == 0
                            ? "it holds no messages"
                            : "it holds messages 0 to " + std::to_string(layout.messageTotal - 1);
    failure("message " + std::to_string(message) + " is not in " + layout.path + ": " + holds);
    return false;
  }
  if (!messageHasText(layout, static_cast<std::int32_t>(message))) {
    failure("message " + std::to_string(message) + " of " + layout.path +
            " has no text in any language");
    return false;
  }
  return true;
}

// The current language, or one it falls back to, must have a text of the
// message: the message is located as the read will locate it.
bool textReached(const MessageFileLayout &layout, long message) {
  auto number = static_cast<std::int16_t>(message);
  if (locateMessage(number) > 0 || messageWasTruncated()) return true;
  std::string current = languageTable != nullptr ? languageRecord(currentLanguage)->name
                        : layout.languages.empty() ? std::string("language 0")
                                                   : layout.languages[0];
  failure("message " + std::to_string(message) + " of " + layout.path + " has no text in " +
          current + " nor in the languages it falls back to");
  return false;
}

int show(int argc, char **argv) {
  const char *language = nullptr;
  long bytes = UINT16_MAX;
  int i = 2;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] != '\0' && argv[i][2] == '\0'; i += 2) {
    if (argv[i][1] == 'l') {
      language = argv[i + 1];
    } else if (argv[i][1] != 'b' || !number(argv[i + 1], 0, UINT16_MAX, bytes)) {
      return usage();
    }
  }
  long message = 0;
  if (argc - i != 2 || !number(argv[i + 1], INT16_MIN, INT16_MAX, message)) return usage();
  if (configurationPresent()) readLanguageConfig();
  MessageFileLayout layout;
  std::string error;
  if (!inspectMessageFile(argv[i], layout, error)) return failure(error);
  if (!messageReadable(layout, message)) return 1;
  if (language != nullptr && !selectLanguage(language, layout)) return 1;
  INIMSG(static_cast<std::uint16_t>(bytes));
  openMessageFile(argv[i]);
  if (!textReached(layout, message)) return 1;
  const char *text = readMessage(static_cast<std::int16_t>(message));
  std::size_t length = messageLength();
  if (messageWasTruncated()) length -= 1;  // the '*' but not its NUL
  std::fwrite(text, 1, length, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int list(const char *name) {
  MessageFileLayout layout;
  std::string error;
  if (!inspectMessageFile(name, layout, error)) return failure(error);
  MessageFile *file = openMessageFile(name);
  const MessageFileTrailer &t = file->trailer;
  std::printf("file %s: %d language%s, %d message%s\n", file->fileName, t.languageTotal,
              t.languageTotal == 1 ? "" : "s", t.messageTotal, t.messageTotal == 1 ? "" : "s");
  int shown = t.languageTotal > 0 ? t.languageTotal : 1;
  std::vector<std::string> names(static_cast<std::size_t>(shown), "0");
  if (fseeko(file->stream, t.languageListOffset, SEEK_SET) == 0) {
    for (int l = 0; l < t.languageTotal; ++l) {
      char stored[16];
      int whole = readStoredString(stored, sizeof stored, file->stream);
      names[l] = stored;
      if (!whole) names[l].append("(damaged)");
      std::printf("language %d: %s\n", l, names[l].c_str());
    }
  }
  for (int n = 0; n < t.messageTotal; ++n) {
    std::printf("message %d:", n);
    bool any = false;
    for (int l = 0; l < shown; ++l) {
      long length = t.languageTotal > 1 ? file->lengths[n * t.languageTotal + l]
                                        : static_cast<long>(file->offsets[n + 1]) - file->offsets[n];
      if (length <= 0) continue;
      std::printf(" %s(%ld)", names[l].c_str(), length);
      any = true;
    }
    std::printf("%s\n", any ? "" : " none");
  }
  closeMessageFile(file);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zmsg %s\n", versionText);
    return 0;
  }
  std::string command = argv[1];
  if (command == "build" && argc == 4) return build(argv[2], argv[3]);
  if (command == "show") return show(argc, argv);
  if (command == "list" && argc == 3) return list(argv[2]);
  return usage();
}
