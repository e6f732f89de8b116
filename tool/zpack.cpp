// ZPACK: compresses one file into the .Z format that ZUNPAK restores.
//
//   ZPACK [-b BITS] inputfile outputfile
//
// BITS is the largest code width, 9 to 16 (16 when not given).  Every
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
               "\tZPACK [-b BITS] inputfile outputfile\n"
               "\n"
               "BITS is the largest code width, 9 to 16 (16 when not given).\n"
               "(for example, ZPACK TARNWELL.RLN TARNWELL.RL_)\n",
               versionText);
}

bool isStandardStream(const char *name) { return std::strcmp(name, "-") == 0; }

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
  std::FILE *input = nullptr;
  std::int64_t inputSize = 0;
  if (!openFiles(inName, outName, &input, &inputSize)) return 0;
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

// "-b BITS" or "-bBITS": a whole decimal number from 9 to 16, else -1.
int parseBits(const char *text) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char *end = nullptr;
  long bits = std::strtol(text, &end, 10);
  if (*end != '\0' || bits < 9 || bits > 16) return -1;
  return static_cast<int>(bits);
}

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zpack %s\n", versionText);
    return 0;
  }
  int bits = 16;
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "-b", 2) == 0) {
    const char *value = argv[1][2] != '\0' ? argv[1] + 2 : (argc > 2 ? argv[2] : nullptr);
    first = argv[1][2] != '\0' ? 2 : 3;
    bits = parseBits(value);
    if (bits < 0) {
      std::fprintf(stderr, "ZPACK: Bad code width %s! Give 9 to 16 bits.\n",
                   value != nullptr ? value : "(none)");
      return 1;
    }
  }
  // A third name would be lost: under a shell, "zpack *.txt" would pack
  // the first file over the second.
  if (argc - first != 2) {
    printUsage(stderr);
    return 1;
  }
  return compressFile(argv[first], argv[first + 1], bits) == 1 ? 0 : 1;
}
