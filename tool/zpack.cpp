// ZPACK: compresses one file into the .Z format that ZUNPAK restores.
//
//   ZPACK [-f] [-b BITS] inputfile outputfile
//   ZPACK [-f] [-b BITS] -c inputfile            (to standard output)
//
// BITS is the largest code width, 9 to 16 (16 when not given).  An
// existing output that is not a .Z stream is replaced only with -f, so
// that a shell's "zpack *.txt" cannot pack one file over another.  Every
// message goes to standard error.  Exit status 0 after the report line, 1
// after the usage text or a failure message.  "-" names standard input or
// output.  The output is written through a temporary file that takes its
// name only when the whole stream is there, with the input's mode, owner
// and times.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lzw/lzw.h"
#include "msg/textutil.h"
#include "platform/files.h"
#include "platform/outfile.h"
#include "platform/progress.h"
#include "support/memory.h"

using namespace zunpak;

namespace {

const char *const versionText = "1.00";

// Input goes to the compressor in blocks; the compressor hands its output
// over in blocks of its own, which go to the output file as they come.
const std::uint16_t readSize = 32768;
std::uint8_t inputBlock[readSize];
std::FILE *outputFile = nullptr;
bool outputFailed = false;
int outputError = 0;
std::int64_t outputBytes = 0;

// The compressor's BlockSink.  After a short write it keeps failing.
int writeOutputBlock(const std::uint8_t *bytes, int count) {
  if (outputFailed) return -1;
  std::size_t wanted = static_cast<std::size_t>(count);
  std::size_t written = std::fwrite(bytes, 1, wanted, outputFile);
  outputBytes += static_cast<std::int64_t>(written);
  if (written != wanted) {
    outputError = errno;
    outputFailed = true;
    return -1;
  }
  return 0;
}

void printUsage(std::FILE *stream) {
  std::fprintf(stream,
               "\n"
               "PELLORIN COMPRESSOR, version %s\n"
               "\tPacks files into the .Z (LZW) format that ZUNPAK restores.\n"
               "\n"
               "Use this utility to compress individual files for the install disks of\n"
               "Pellorin products.  Here's how to use it:\n"
               "\n"
               "\tZPACK [-f] [-b BITS] inputfile outputfile\n"
               "\tZPACK -c [-b BITS] inputfile > outputfile\n"
               "\n"
               "BITS is the largest code width, 9 to 16 (16 when not given).\n"
               "(for example, ZPACK TARNWELL.RLN TARNWELL.RL_)\n",
               versionText);
}

bool isStandardStream(const char *name) { return std::strcmp(name, "-") == 0; }

// -f: an existing output that is not a .Z stream is replaced too.
bool replaceAnyOutput = false;

// An existing regular file that does not begin with the format's magic
// bytes is kept, unless -f: under a shell, "zpack *.txt" names two texts.
bool outputIsProtected(const char *outName) {
  static const unsigned char magic[2] = {0x1F, 0x9D};
  if (replaceAnyOutput || isStandardStream(outName)) return false;
  if (outputReplacesFile(outName) == 0 || fileBeginsWith(outName, magic, 2) != 0) return false;
  std::fprintf(stderr, "ZPACK: Won't replace %s: it is not a compressed file (-f replaces it)!\n",
               outName);
  return true;
}

// The names are refused when they are equal as text, and when they lead
// to one existing file by different paths or links.  "-" is standard
// input or output, never a file of that name.
bool namesOneFile(const char *inName, const char *outName) {
  if (isStandardStream(inName) || isStandardStream(outName)) return false;
  return sameText(inName, outName) != 0 || sameFile(inName, outName) != 0;
}

void reportCause(int error) { std::fprintf(stderr, "ZPACK: %s\n", std::strerror(error)); }

void reportWriteFailure(const char *outName, int error) {
  std::fprintf(stderr, "ZPACK: Can't write to %s! (disk full?)\n", outName);
  if (error != 0) reportCause(error);
}

void closeInput(std::FILE *input) {
  if (input != stdin) std::fclose(input);
}

// (input - output) x 100 / input, truncated toward zero; 0 for an empty
// input.
long savedPercent(std::int64_t inputBytes, std::int64_t compressedBytes) {
  if (inputBytes <= 0) return 0;
  return static_cast<long>((inputBytes - compressedBytes) * 100 / inputBytes);
}

bool openFiles(const char *inName, const char *outName, std::FILE **input,
               std::int64_t *inputSize) {
  *input = isStandardStream(inName) ? stdin : std::fopen(inName, "rb");
  if (*input == nullptr) {
    int error = errno;
    std::fprintf(stderr, "ZPACK: Can't find/open %s!\n", inName);
    reportCause(error);
    return false;
  }
  if (openFileSize(*input, inputSize) == 0) {
    int error = errno;
    std::fprintf(stderr, "ZPACK: Can't get info on %s!\n", inName);
    reportCause(error);
    closeInput(*input);
    return false;
  }
  if (openFileIsRegular(*input) == 0) *inputSize = -1;
  outputFile = openOutputFile(outName, *input);
  if (outputFile == nullptr) {
    int error = errno;
    std::fprintf(stderr, "ZPACK: Can't create %s!\n", outName);
    reportCause(error);
    closeInput(*input);
    return false;
  }
  return true;
}

// The compressor's expected size: the input's, within the signed 32-bit
// range.  An input of unknown size (-1: a pipe) may be large: the largest
// size lets the compressor take its full tables.
std::int32_t expectedSize(std::int64_t size) {
  if (size > INT32_MAX || size < 0) return INT32_MAX;
  return static_cast<std::int32_t>(size);
}

enum PackResult { PackDone, PackReadFailed, PackWriteFailed };

// Feeds the whole input to the compressor and ends the stream.
PackResult packStream(std::FILE *input, std::int64_t *inputBytes, int *readError) {
  std::size_t n;
  do {
    n = std::fread(inputBlock, 1, readSize, input);
    *inputBytes += static_cast<std::int64_t>(n);
    if (n > 0 && compressBytes(inputBlock, static_cast<std::uint16_t>(n)) < 0)
      return PackWriteFailed;
    updateProgress(*inputBytes, *inputBytes);
  } while (n == readSize);
  if (std::ferror(input) != 0) {
    *readError = errno;
    return PackReadFailed;
  }
  if (finishEncoder() < 0) return PackWriteFailed;
  return PackDone;
}

}  // namespace

// 1 when the file was compressed, 0 after a failure has been reported.
int compressFile(const char *inName, const char *outName, int bits) {
  if (namesOneFile(inName, outName)) {
    std::fputs("ZPACK: Can't compress a file to itself!\n", stderr);
    return 0;
  }
  if (outputIsProtected(outName)) return 0;
  std::FILE *input = nullptr;
  std::int64_t inputSize = 0;
  if (!openFiles(inName, outName, &input, &inputSize)) return 0;
  // The compressor's tables are zeroed when obtained: a few large pages
  // take less time to fault in than hundreds of small ones, whatever the
  // input (1.5 ms -> 1.05 ms for a file of 500 bytes).
  preferLargePages(true);
  openEncoderBlocks(writeOutputBlock, expectedSize(inputSize), bits);
  std::int64_t inputBytes = 0;
  int readError = 0;
  startProgress(inputSize);
  PackResult result = packStream(input, &inputBytes, &readError);
  endProgress();
  closeEncoder();
  closeInput(input);
  if (result == PackDone && commitOutputFile() == 0) {
    outputError = errno;
    result = PackWriteFailed;
  }
  abandonOutputFile();  // nothing left to give up after a commit
  if (result == PackReadFailed) {
    std::fprintf(stderr, "ZPACK: Can't read %s!\n", inName);
    reportCause(readError);
    return 0;
  }
  if (result == PackWriteFailed) {
    reportWriteFailure(outName, outputError);
    return 0;
  }
  std::fprintf(stderr, "Compressed %s to %s!  (%lld bytes to %lld bytes, %ld%% saved)\n", inName,
               outName, static_cast<long long>(inputBytes), static_cast<long long>(outputBytes),
               savedPercent(inputBytes, outputBytes));
  return 1;
}

namespace {

// "-b BITS" or "-bBITS": a whole decimal number from 9 to 16, else -1.
int parseBits(const char *text) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char *end = nullptr;
  long bits = std::strtol(text, &end, 10);
  if (*end != '\0' || bits < 9 || bits > 16) return -1;
  return static_cast<int>(bits);
}

// The command line: an argument that begins with "-" (other than "-"
// itself) is an option, wherever it stands, until "--"; single letters may
// be joined ("-fc", "-fb12").  The names are gathered at the front of argv.
struct Options {
  int bits = 16;
  const char *badBits = nullptr;  // a width that is no number from 9 to 16
  bool toStandardOutput = false;  // -c
  bool help = false;              // -h, --help
  bool version = false;           // --version
  const char *unknown = nullptr;  // the first option not known
  char unknownLetter[3] = {'-', 0, 0};
  int names = 0;
};

void takeBits(const char *value, Options &options) {
  int bits = parseBits(value);
  if (bits < 0 && options.badBits == nullptr) options.badBits = value != nullptr ? value : "(none)";
  if (bits >= 0) options.bits = bits;
}

// One group of letters; returns how many of the following arguments it
// took (the width after a final -b).
int readLetters(int at, int argc, char **argv, Options &options) {
  for (const char *letter = argv[at] + 1; *letter != '\0'; ++letter) {
    switch (*letter) {
      case 'f': replaceAnyOutput = true; break;
      case 'c': options.toStandardOutput = true; break;
      case 'h': options.help = true; break;
      case 'b':
        if (letter[1] != '\0') {
          takeBits(letter + 1, options);
          return 0;
        }
        takeBits(at + 1 < argc ? argv[at + 1] : nullptr, options);
        return at + 1 < argc ? 1 : 0;
      default:
        if (options.unknown == nullptr) {
          options.unknownLetter[1] = *letter;
          options.unknown = options.unknownLetter;
        }
    }
  }
  return 0;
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
    } else if (std::strcmp(arg, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      options.version = true;
    } else if (arg[1] == '-') {
      if (options.unknown == nullptr) options.unknown = arg;
    } else {
      i += readLetters(i, argc, argv, options);
    }
  }
  return options;
}

void printHelp() {
  printUsage(stdout);
  std::fputs("\n"
             "Options:\n"
             "  -b BITS     the widest code, 9 to 16 bits (also -bBITS)\n"
             "  -f          replace an output that is not a .Z file\n"
             "  -c          write the stream to standard output: ZPACK -c file > file.Z\n"
             "  --          the names after it are files, even those beginning with -\n"
             "  -h, --help  show this text\n"
             "  --version   show the version\n",
             stdout);
}

// The usage text, then one line saying what is wrong; status 1.
int usageWith(const char *problem) {
  printUsage(stderr);
  if (problem != nullptr) std::fprintf(stderr, "ZPACK: %s\n", problem);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options options = readOptions(argc, argv);
  char **names = argv + 1;
  if (options.unknown != nullptr) {
    printUsage(stderr);
    std::fprintf(stderr, "ZPACK: unknown option %s\n", options.unknown);
    return 1;
  }
  if (options.help) {
    printHelp();
    return 0;
  }
  if (options.version) {
    std::printf("zpack %s\n", versionText);
    return 0;
  }
  if (options.badBits != nullptr) {
    std::fprintf(stderr, "ZPACK: Bad code width %s! Give 9 to 16 bits.\n", options.badBits);
    return 1;
  }
  if (options.toStandardOutput) {
    if (options.names != 1) return usageWith("-c takes one name: zpack -c file > file.Z");
    return compressFile(names[0], "-", options.bits) == 1 ? 0 : 1;
  }
  if (options.names == 0) return usageWith(nullptr);
  if (options.names == 1) return usageWith("the output's name is missing: zpack file file.Z");
  // A third name would be lost: under a shell, "zpack *.txt" would pack
  // the first file over the second.
  if (options.names > 2) return usageWith("one file at a time: zpack file file.Z");
  return compressFile(names[0], names[1], options.bits) == 1 ? 0 : 1;
}
