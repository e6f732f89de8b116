// zmsg: compiles message sources into message files and reads them back the
// way a host program does.
//
//   zmsg build SOURCE OUTPUT
//   zmsg show [-l LANGUAGE] [-b BYTES] FILE NUMBER
//   zmsg list FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msg/language.h"
#include "msg/msgfile.h"
#include "msg/textutil.h"
#include "msg/tfscan.h"
#include "zmsg/compile.h"

namespace {

int usage() {
  std::fputs(
      "usage: zmsg build SOURCE OUTPUT\n"
      "       zmsg show [-l LANGUAGE] [-b BYTES] FILE NUMBER\n"
      "       zmsg list FILE\n",
      stderr);
  return 1;
}

int failure(const std::string &what) {
  std::fprintf(stderr, "ZMSG: %s\n", what.c_str());
  return 1;
}

int build(const char *sourceName, const char *outputName) {
  std::ifstream in(sourceName, std::ios::binary);
  if (!in) return failure(std::string("cannot open ") + sourceName + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  MessageSource source;
  std::string error;
  if (!parseMessageSource(text.str(), sourceName, source, error)) return failure(error);
  std::string bytes = messageFileBytes(source);
  std::ofstream out(outputName, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::remove(outputName);
    return failure(std::string("cannot write ") + outputName);
  }
  return 0;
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
  if (language != nullptr) {
    if (languageTable == nullptr) return failure("-l needs a TELVANE.CFG in the current directory");
    std::int16_t found = findLanguage(language);
    if (found < 0) return failure(std::string("no language \"") + language + "\" in TELVANE.CFG");
    currentLanguage = found;
  }
  INIMSG(static_cast<std::uint16_t>(bytes));
  openMessageFile(argv[i]);
  const char *text = readMessage(static_cast<std::int16_t>(message));
  std::size_t length = messageLength();
  if (messageWasTruncated()) length -= 1;  // the '*' but not its NUL
  std::fwrite(text, 1, length, stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int list(const char *name) {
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
  std::string command = argv[1];
  if (command == "build" && argc == 4) return build(argv[2], argv[3]);
  if (command == "show") return show(argc, argv);
  if (command == "list" && argc == 3) return list(argv[2]);
  return usage();
}
