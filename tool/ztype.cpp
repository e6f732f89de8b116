// ztype: types text files on the console as DOS TYPE did under an ANSI
// driver, so that ANSI art and coloured text files show on a terminal.
//
//   ztype [--html FILE] [--mono] textfile...
//
// ANSI interpretation is switched on and every byte of each file goes
// through the console's character path, up to the file's end or its first
// Ctrl-Z (0x1A, the DOS end-of-file mark, behind which SAUCE records and
// other trailers live).  `-` is standard input.  --mono types on the
// monochrome adapter (video mode 7), which shows attributes as underline,
// reverse, bright, blink or invisible text instead of colours.  When
// standard error is a terminal the screen is drawn on it as it is typed;
// when standard output is not a terminal every row that scrolls off the
// top goes to it as it leaves, then the final screen's text rows.  --html also writes the final screen as an HTML page.  --help and
// --version answer on standard output.  Messages go to standard error and
// begin "ZTYPE: "; the exit status is 0, or 1 after a failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console.h"
#include "screen/output.h"
#include "tool/ztype/screendump.h"
#include "platform/videomemory.h"

using namespace zunpak;

namespace {

constexpr char DosEndOfFile = 0x1A;

constexpr std::uint8_t MonochromeMode = 7;

const char UsageLine[] = "ztype [--html FILE] [--mono] textfile...";

struct Options {
  const char *htmlPath = nullptr;
  bool mono = false;
  bool help = false;
  bool version = false;
  std::vector<const char *> files;
};

int usage() {
  std::fprintf(stderr, "ZTYPE: usage: %s\n", UsageLine);
  return 1;
}

void printHelp() {
  std::printf(
      "usage: %s\n"
      "Types text files on the console with ANSI escape sequences interpreted,\n"
      "as DOS TYPE did under an ANSI driver; `-` is standard input.\n"
      "  --html FILE  also write the final screen as an HTML page\n"
      "  --mono       show the monochrome adapter (video mode 7)\n"
      "  --help       show this text\n"
      "  --version    show the version\n"
      "The screen is drawn on standard error when it is a terminal.  When standard\n"
      "output is not a terminal, the text goes to it: each row as it scrolls off\n"
      "the top, then the final screen's rows.\n",
      UsageLine);
}

// 0 with the options read, 1 after a usage message.
int readOptions(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--html") == 0) {
      if (i + 1 >= argc) return usage();
      options.htmlPath = argv[++i];
    } else if (std::strncmp(argv[i], "--html=", 7) == 0) {
      options.htmlPath = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--mono") == 0) {
      options.mono = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      options.version = true;
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) options.files.push_back(argv[i]);
    } else {
      options.files.push_back(argv[i]);
    }
  }
  if (options.files.empty() && !options.help && !options.version) return usage();
  return 0;
}

bool isStandardInput(const char *name) { return std::strcmp(name, "-") == 0; }

// Opens every file, so that a missing one is reported before the screen is
// drawn on; an empty list after a failure message.
std::vector<std::FILE *> openFiles(const Options &options) {
  std::vector<std::FILE *> files;
  for (const char *name : options.files) {
    std::FILE *file = isStandardInput(name) ? stdin : std::fopen(name, "rb");
    if (file == nullptr) {
      int error = errno;
      std::fprintf(stderr, "ZTYPE: cannot open %s\n", name);
      std::fprintf(stderr, "ZTYPE: %s\n", std::strerror(error));
      for (std::FILE *f : files) {
        if (f != stdin) std::fclose(f);
      }
      return {};
    }
    files.push_back(file);
  }
  return files;
}

// Sends the file's bytes to the console; 1 when it read to its end (or
// its Ctrl-Z), 0 after a read error.
int typeFile(std::FILE *file) {
  char chunk[4096];
  for (;;) {
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    const void *stop = std::memchr(chunk, DosEndOfFile, got);
    if (stop != nullptr) got = static_cast<std::size_t>(static_cast<const char *>(stop) - chunk);
    if (got > 0) writeCharacters(chunk, got);
    if (stop != nullptr) return 1;
    if (got < sizeof chunk) return std::ferror(file) ? 0 : 1;
  }
}

int writeHtml(const char *path, const char *title) {
  std::FILE *out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "ZTYPE: cannot create %s\n", path);
    return 1;
  }
  int written = writeScreenHtml(out, title);
  if (std::fclose(out) != 0 || written != 0) {
    std::fprintf(stderr, "ZTYPE: cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (readOptions(argc, argv, options) != 0) return 1;
  if (options.help) {
    printHelp();
    return 0;
  }
  if (options.version) {
    std::puts("ztype 1.00");
    return 0;
  }
  std::vector<std::FILE *> files = openFiles(options);
  if (files.empty()) return 1;

  // The text goes to standard output when it is not the screen: the rows
  // that scroll off as they leave, the final screen's at the end.
  bool textToStandardOutput = !terminalAttached() || !standardOutputIsTerminal();
  if (options.mono) videoSelectMode(MonochromeMode);
  if (textToStandardOutput) terminalCopyScrolledRows(true);
  setAnsiMode(1);
  int status = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (typeFile(files[i]) == 0) {
      std::fprintf(stderr, "ZTYPE: cannot read %s\n", options.files[i]);
      status = 1;
    }
    if (files[i] != stdin) std::fclose(files[i]);
  }

  if (options.htmlPath != nullptr && writeHtml(options.htmlPath, options.files[0]) != 0) {
    status = 1;
  }
  if (textToStandardOutput &&
      (terminalScrolledRowsFailed() || writeScreenText(stdout) != 0)) {
    std::fputs("ZTYPE: cannot write the screen to standard output\n", stderr);
    status = 1;
  }
  return status;
}
