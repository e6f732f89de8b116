// ztype: types text files on the console as DOS TYPE did under an ANSI
// driver, so that ANSI art and coloured text files show on a terminal.
//
//   ztype [--html FILE] textfile...
//
// ANSI interpretation is switched on and every byte of each file goes
// through the console's character path, up to the file's end or its first
// Ctrl-Z (0x1A, the DOS end-of-file mark, behind which SAUCE records and
// other trailers live).  When standard error is a terminal the screen is
// drawn on it as it is typed; otherwise the final screen's text rows go to
// standard output.  --html also writes the final screen as an HTML page.
// Messages go to standard error and begin "ZTYPE: "; the exit status is 0,
// or 1 after a failure.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/output.h"
#include "tool/ztype/screendump.h"

namespace {

constexpr char DosEndOfFile = 0x1A;

struct Options {
  const char *htmlPath = nullptr;
  std::vector<const char *> files;
};

int usage() {
  std::fputs("ZTYPE: usage: ztype [--html FILE] textfile...\n", stderr);
  return 1;
}

// 0 with the options read, 1 after a usage message.
int readOptions(int argc, char **argv, Options &options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--html") == 0) {
      if (i + 1 >= argc) return usage();
      options.htmlPath = argv[++i];
    } else if (std::strncmp(argv[i], "--html=", 7) == 0) {
      options.htmlPath = argv[i] + 7;
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) options.files.push_back(argv[i]);
    } else {
      options.files.push_back(argv[i]);
    }
  }
  if (options.files.empty()) return usage();
  return 0;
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

  // Every file is opened before the screen is drawn on, so that a missing
  // one is reported on a clean terminal.
  std::vector<std::FILE *> files;
  for (const char *name : options.files) {
    std::FILE *file = std::fopen(name, "rb");
    if (file == nullptr) {
      std::fprintf(stderr, "ZTYPE: cannot open %s\n", name);
      for (std::FILE *f : files) std::fclose(f);
      return 1;
    }
    files.push_back(file);
  }

  setAnsiMode(1);
  int status = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (typeFile(files[i]) == 0) {
      std::fprintf(stderr, "ZTYPE: cannot read %s\n", options.files[i]);
      status = 1;
    }
    std::fclose(files[i]);
  }

  if (options.htmlPath != nullptr && writeHtml(options.htmlPath, options.files[0]) != 0) {
    status = 1;
  }
  if (!terminalAttached() && writeScreenText(stdout) != 0) {
    std::fputs("ZTYPE: cannot write the screen to standard output\n", stderr);
    status = 1;
  }
  return status;
}
