// ZUNPAK: restores one file compressed in the .Z format into another.
//
//   ZUNPAK [-f] compressedfilename uncompressedfilename
//   ZUNPAK [-f] -c compressedfilename          (to standard output)
//   ZUNPAK -t NAME...                           (tests, writes nothing)
//   ZUNPAK [-f] --salvage damaged.Z outputfile
//
// Every message goes to standard error.  Exit status 0 after the report
// line, 1 after the usage text or a failure message.  "-" names standard
// input or output.  The output is created only once the input's header
// has been accepted, and written through a temporary file that takes the
// output's name only when there is a result: an existing output survives
// every failure that leaves nothing to put in its place.  An existing file
// that is itself a .Z stream is replaced only with -f, so that a shell's
// "zunpak *.Z" cannot restore one file over another.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lzw/lzw.h"
#include "msg/textutil.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/outfile.h"
#include "platform/progress.h"
#include "support/memory.h"
#include "tool/zunpak/damage.h"

using namespace zunpak;

namespace {

const char *const versionText = "1.00";

// The decoded bytes are written where the decoder holds them, a view
// (up to lzwViewMost bytes) a write call, without a copy through a buffer
// of ours or of the output stream.

// The code widths the decoder reads.
const int narrowestCodeWidth = 8;
const int widestCodeWidth = 16;

// The header's flag bits: block mode, the two reserved ones, the width.
const int reservedFlags = 0x60;
const int widthFlags = 0x1F;

// The open input, read by readInputBlock.  The bytes it gives are counted
// (the size of a pipe or a device, whose status tells none, and the
// progress), and the first three (the header) kept so that a refused
// header can be explained.
std::FILE *inputFile = nullptr;
std::int64_t inputBytesRead = 0;
std::uint8_t headerBytes[3] = {0, 0, 0};
int headerBytesKnown = 0;

void keepHeaderBytes(const std::uint8_t *bytes, std::size_t count) {
  while (headerBytesKnown < 3 && count > 0) {
    headerBytes[headerBytesKnown++] = *bytes++;
    --count;
  }
}

// The decoder's BlockSource: up to `count` bytes of the input at a time.
int readInputBlock(std::uint8_t *buffer, int count) {
  std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), inputFile);
  if (got == 0) return std::ferror(inputFile) != 0 ? -1 : 0;
  keepHeaderBytes(buffer, got);
  inputBytesRead += static_cast<std::int64_t>(got);
  return static_cast<int>(got);
}

void printUsage(std::FILE *stream) {
  std::fprintf(stream,
               "\n"
               "PELLORIN DECOMPRESSOR, version %s\n"
               "\tRestores files packed in the .Z (LZW) format of the install disks.\n"
               "\n"
               "Use this utility to decompress individual files from the install disks for\n"
               "Pellorin products.  Here's how to use it:\n"
               "\n"
               "\tZUNPAK compressedfilename uncompressedfilename\n"
               "\n"
               "(for example, ZUNPAK TARNWELL.RL_ TARNWELL.RLN)\n",
               versionText);
}

bool isStandardStream(const char *name) { return std::strcmp(name, "-") == 0; }

// -f: an existing output that is a .Z stream is replaced too.
bool replaceCompressedOutput = false;

// An existing regular file that begins with the format's magic bytes is
// kept, unless -f: under a shell, "zunpak *.Z" names two compressed files.
bool outputIsProtected(const char *outName) {
  static const unsigned char magic[2] = {0x1F, 0x9D};
  if (replaceCompressedOutput || isStandardStream(outName)) return false;
  if (outputReplacesFile(outName) == 0 || fileBeginsWith(outName, magic, 2) == 0) return false;
  std::fprintf(stderr, "ZUNPAK: Won't replace %s: it is a compressed file (-f replaces it)!\n",
               outName);
  return true;
}

// The names are refused when they are equal as text, and when they lead
// to one existing file by different paths or links.  "-" is standard input
// or output, never a file of that name.
bool namesOneFile(const char *inName, const char *outName) {
  if (isStandardStream(inName) || isStandardStream(outName)) return false;
  return sameText(inName, outName) != 0 || sameFile(inName, outName) != 0;
}

void reportCause(int error) { std::fprintf(stderr, "ZUNPAK: %s\n", std::strerror(error)); }

void reportWriteFailure(const char *outName, int error) {
  std::fprintf(stderr, "ZUNPAK: Can't write to %s! (disk full?)\n", outName);
  if (error != 0) reportCause(error);
}

void closeInput() {
  if (inputFile != stdin) std::fclose(inputFile);
  inputFile = nullptr;
}

// (total - size) x 100 / size, truncated toward zero.  The size comes from
// the file's status; a pipe or device reports none, and then the bytes
// actually read stand for it (at least the three header bytes).
long increasePercent(std::int64_t total, std::int64_t inputSize) {
  std::int64_t size = inputSize < inputBytesRead ? inputBytesRead : inputSize;
  if (size <= 0) size = 1;
  return static_cast<long>((total - size) * 100 / size);
}

enum CopyResult { CopyDone, CopyBadData, CopyWriteFailed };

bool writeBytes(std::FILE *output, const std::uint8_t *bytes, std::size_t count, int *writeError) {
  if (count == 0 || std::fwrite(bytes, 1, count, output) == count) return true;
  *writeError = errno;
  return false;
}

// Moves the decoded bytes into the output.  `writeError` keeps the
// system's reason for a failed write.
CopyResult copyDecoded(std::FILE *output, std::int64_t *total, int *writeError) {
  for (;;) {
    const std::uint8_t *bytes = nullptr;
    int n = viewDecoded(&bytes, lzwViewMost);
    // Before invalid data is reported, the bytes decoded ahead of it go out.
    bool bad = n < 0;
    auto filled = static_cast<std::size_t>(bad ? decoderStoredBeforeError() : n);
    if (!writeBytes(output, bytes, filled, writeError)) return CopyWriteFailed;
    *total += static_cast<std::int64_t>(filled);
    if (bad) return CopyBadData;
    if (n == 0) return CopyDone;
    if (progressWatching() != 0) updateProgress(*total, inputBytesRead);
  }
}

// A corrupt or cut stream still leaves its recovered bytes in place of the
// output; every other failure gives the output up.
bool keepsOutput(CopyResult result, bool inputFailed) {
  return result != CopyWriteFailed && !inputFailed;
}

// After the copy loop: the output is put in place or given up, and every
// way the stream or the output can have failed is reported.  True when all
// is well.
bool finishOutput(CopyResult result, const char *inName, const char *outName, int writeError) {
  bool inputFailed = std::ferror(inputFile) != 0;
  int readError = errno;
  bool committed = false;
  if (keepsOutput(result, inputFailed)) {
    committed = commitOutputFile() == 1;
    if (!committed) writeError = errno;
  } else {
    abandonOutputFile();
  }
  if (result == CopyWriteFailed) {
    reportWriteFailure(outName, writeError);
  } else if (inputFailed) {
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", inName);
    reportCause(readError);
  } else if (!committed) {
    reportWriteFailure(outName, writeError);
  } else if (result == CopyBadData) {
    std::fprintf(stderr, "ZUNPAK: %s holds invalid compressed data!\n", inName);
  } else if (decoderTruncated() != 0) {
    std::fprintf(stderr, "ZUNPAK: %s is truncated: it ends inside a code!\n", inName);
  } else {
    return true;
  }
  return false;
}

// The header was refused: say why.  Nothing has been created.
void reportRefusedHeader(int opened, const char *inName, int readError) {
  if (std::ferror(inputFile) != 0) {
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", inName);
    reportCause(readError);
  } else if (opened < 0) {
    std::fprintf(stderr, "ZUNPAK: %s is not a compressed file.\n", inName);
    if (headerBytesKnown >= 2 && headerBytes[0] == 0x1F && headerBytes[1] == 0x8B)
      std::fputs("ZUNPAK: it is a gzip file; gzip -d restores it\n", stderr);
  } else {
    std::fputs("ZUNPAK: Not enough memory to decompress file.\n", stderr);
    int width = headerBytes[2] & widthFlags;
    if (headerBytesKnown < 3)
      std::fputs("ZUNPAK: the header ends after its two magic bytes\n", stderr);
    else if (width < narrowestCodeWidth || width > widestCodeWidth)
      std::fprintf(stderr, "ZUNPAK: needs %d-bit codes; %d to %d are supported\n", width,
                   narrowestCodeWidth, widestCodeWidth);
  }
}

void warnOfReservedFlags(const char *inName) {
  int flags = headerBytes[2] & reservedFlags;
  if (flags != 0)
    std::fprintf(stderr, "ZUNPAK: warning: %s sets reserved header flags 0x%02X; decoding on\n",
                 inName, flags);
}

bool openInput(const char *inName, std::int64_t *inputSize) {
  inputFile = isStandardStream(inName) ? stdin : std::fopen(inName, "rb");
  if (inputFile == nullptr) {
    int error = errno;
    std::fprintf(stderr, "ZUNPAK: Can't find/open %s!\n", inName);
    reportCause(error);
    return false;
  }
  if (openFileSize(inputFile, inputSize) == 0) {
    int error = errno;
    std::fprintf(stderr, "ZUNPAK: Can't get info on %s!\n", inName);
    reportCause(error);
    closeInput();
    return false;
  }
  if (openFileIsRegular(inputFile) == 0) *inputSize = 0;
  return true;
}

// The header is read before anything is created.
bool openStream(const char *inName) {
  choosePagesFor(inputFile);
  errno = 0;
  int opened = openDecoderBlocks(readInputBlock);
  if (opened == 0) return true;
  reportRefusedHeader(opened, inName, errno);
  closeDecoder();
  closeInput();
  return false;
}

std::FILE *createOutput(const char *outName) {
  std::FILE *output = openOutputFile(outName, inputFile);
  if (output != nullptr) {
    std::setvbuf(output, nullptr, _IONBF, 0);  // written a whole block at a time
    return output;
  }
  int error = errno;
  std::fprintf(stderr, "ZUNPAK: Can't create %s!\n", outName);
  reportCause(error);
  closeDecoder();
  closeInput();
  return nullptr;
}

}  // namespace

// 1 when the file was decompressed, 0 after a failure has been reported.
int decompressFile(const char *inName, const char *outName) {
  if (namesOneFile(inName, outName)) {
    std::fputs("ZUNPAK: Can't decompress a file to itself!\n", stderr);
    return 0;
  }
  if (outputIsProtected(outName)) return 0;
  std::int64_t inputSize = 0;
  if (!openInput(inName, &inputSize) || !openStream(inName)) return 0;
  std::FILE *output = createOutput(outName);
  if (output == nullptr) return 0;
  warnOfReservedFlags(inName);
  // heapBytesFree: the headroom under RLIMIT_AS / RLIMIT_DATA when the
  // process has such a limit, else the system's MemAvailable figure.
  std::fprintf(stderr, "Memory free: %ld bytes\n", static_cast<long>(heapBytesFree()));
  std::int64_t total = 0;
  int writeError = 0;
  startProgress(inputSize);
  CopyResult result = copyDecoded(output, &total, &writeError);
  endProgress();
  closeDecoder();
  bool written = finishOutput(result, inName, outName, writeError);

  // Damage the decoder found in a stream otherwise accepted: status 1.
  if (written && reportDamage(inName)) written = false;

  if (written)
    std::fprintf(stderr, "Decompressed %s to %s!  (%ld bytes, %ld%% increase)\n", inName, outName,
                 static_cast<long>(total), increasePercent(total, inputSize));
  closeInput();
  return written ? 1 : 0;
}

namespace {

// The command line: an argument that begins with "-" (other than "-"
// itself) is an option, wherever it stands, until "--"; single letters may
// be joined ("-fc").  The names are gathered at the front of argv.
struct Options {
  bool toStandardOutput = false;  // -c
  bool test = false;              // -t
  bool salvage = false;           // --salvage
  bool help = false;              // -h, --help
  bool version = false;           // --version
  const char *unknown = nullptr;  // the first option not known
  char unknownLetter[3] = {'-', 0, 0};
  int names = 0;
};

void readLongOption(const char *arg, Options &options) {
  if (std::strcmp(arg, "--help") == 0) options.help = true;
  else if (std::strcmp(arg, "--version") == 0) options.version = true;
  else if (std::strcmp(arg, "--salvage") == 0) options.salvage = true;
  else if (options.unknown == nullptr) options.unknown = arg;
}

void readLetters(const char *arg, Options &options) {
  for (const char *letter = arg + 1; *letter != '\0'; ++letter) {
    switch (*letter) {
      case 'f': replaceCompressedOutput = true; break;
      case 'c': options.toStandardOutput = true; break;
      case 't': options.test = true; break;
      case 'h': options.help = true; break;
      default:
        if (options.unknown == nullptr) {
          options.unknownLetter[1] = *letter;
          options.unknown = options.unknownLetter;
        }
    }
  }
}

Options readOptions(int argc, char **argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    char *arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      argv[1 + options.names++] = arg;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (arg[1] == '-') {
      readLongOption(arg, options);
    } else {
      readLetters(arg, options);
    }
  }
  return options;
}

void printHelp() {
  printUsage(stdout);
  std::fputs("\n"
             "Options:\n"
             "  -f          replace an output that is itself a .Z file\n"
             "  -c          restore to standard output: ZUNPAK -c file.Z > file\n"
             "  -t          test the files named, write nothing: ZUNPAK -t *.Z\n"
             "  --salvage   restore what a damaged file still holds:\n"
             "              ZUNPAK --salvage damaged.Z file\n"
             "  --          the names after it are files, even those beginning with -\n"
             "  -h, --help  show this text\n"
             "  --version   show the version\n",
             stdout);
}

// The usage text, then one line saying what is wrong; status 1.
int usageWith(const char *problem) {
  printUsage(stderr);
  if (problem != nullptr) std::fprintf(stderr, "ZUNPAK: %s\n", problem);
  return 1;
}

int runTest(const Options &options, char **names) {
  if (options.toStandardOutput || options.salvage)
    return usageWith("-t tests and writes nothing: it goes with neither -c nor --salvage");
  if (options.names == 0) return usageWith("-t needs the files to test: zunpak -t file.Z...");
  return testFiles(options.names, names);
}

int runSalvage(const Options &options, char **names) {
  int wanted = options.toStandardOutput ? 1 : 2;
  if (options.names != wanted)
    return usageWith(options.toStandardOutput
                         ? "--salvage -c takes one name: zunpak --salvage -c damaged.Z > file"
                         : "--salvage takes two names: zunpak --salvage damaged.Z file");
  const char *outName = options.toStandardOutput ? "-" : names[1];
  if (namesOneFile(names[0], outName)) {
    std::fputs("ZUNPAK: Can't decompress a file to itself!\n", stderr);
    return 1;
  }
  if (outputIsProtected(outName)) return 1;
  return salvageFile(names[0], outName);
}

int runRestore(const Options &options, char **names) {
  if (options.toStandardOutput) {
    if (options.names != 1) return usageWith("-c takes one name: zunpak -c file.Z > file");
    return decompressFile(names[0], "-") == 1 ? 0 : 1;
  }
  if (options.names == 0) return usageWith(nullptr);
  if (options.names == 1)
    return usageWith("the output's name is missing: zunpak file.Z file");
  // A third name would be lost: under a shell, "zunpak *.Z" would restore
  // the first file over the second.
  if (options.names > 2)
    return usageWith("one file at a time: zunpak file.Z file (-t tests several)");
  return decompressFile(names[0], names[1]) == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options options = readOptions(argc, argv);
  char **names = argv + 1;
  if (options.unknown != nullptr) {
    printUsage(stderr);
    std::fprintf(stderr, "ZUNPAK: unknown option %s\n", options.unknown);
    return 1;
  }
  if (options.help) {
    printHelp();
    return 0;
  }
  if (options.version) {
    std::printf("zunpak %s\n", versionText);
    return 0;
  }
  if (options.test) return runTest(options, names);
  if (options.salvage) return runSalvage(options, names);
  return runRestore(options, names);
}
