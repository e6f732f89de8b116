// ZUNPAK: restores one file compressed in the .Z format into another.
//
//   ZUNPAK compressedfilename uncompressedfilename
//
// Every message goes to standard error.  Exit status 0 after the report
// line, 1 after the usage text or a failure message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lzw/lzw.h"
#include "msg/textutil.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "support/memory.h"

namespace {

const char *const versionText = "1.00";
const std::int16_t transferSize = 16384;

// The open input, read by readInputBlock, and how many bytes it has given
// (the size of a pipe or a device, whose status tells none).
std::FILE *inputFile = nullptr;
std::int64_t inputBytesRead = 0;

// The decoder's BlockSource: up to `count` bytes of the input at a time.
int readInputBlock(std::uint8_t *buffer, int count) {
  std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), inputFile);
  inputBytesRead += static_cast<std::int64_t>(got);
  if (got == 0) return std::ferror(inputFile) != 0 ? -1 : 0;
  return static_cast<int>(got);
}

void printUsage() {
  std::fprintf(stderr,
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

// The names are refused when they are equal as text, and when they lead
// to one existing file by different paths or links: creating the output
// would empty the input.
bool namesOneFile(const char *inName, const char *outName) {
  return sameText(inName, outName) != 0 || sameFile(inName, outName) != 0;
}

// A file that could not be flushed or closed was not written.
bool closeOutput(std::FILE *output) { return std::fclose(output) == 0; }

void reportWriteFailure(const char *outName) {
  std::fprintf(stderr, "ZUNPAK: Can't write to %s! (disk full?)\n", outName);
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

// Moves the decoded bytes through the transfer buffer into the output.
CopyResult copyDecoded(std::uint8_t *buffer, std::FILE *output, std::int64_t *total) {
  int n;
  do {
    n = readDecoded(buffer, transferSize);
    // Before invalid data is reported, the bytes decoded ahead of it go out.
    bool bad = n < 0;
    auto filled = static_cast<std::size_t>(bad ? decoderStoredBeforeError() : n);
    if (std::fwrite(buffer, 1, filled, output) < filled) return CopyWriteFailed;
    *total += static_cast<std::int64_t>(filled);
    if (bad) return CopyBadData;
  } while (n == transferSize);
  return CopyDone;
}

// After the copy loop: every way the stream or the output can have failed
// is reported here, the output closed either way.  True when all is well.
bool finishOutput(CopyResult result, const char *inName, const char *outName, std::FILE *output) {
  bool inputFailed = std::ferror(inputFile) != 0;
  bool closed = closeOutput(output);
  if (result == CopyWriteFailed) {
    reportWriteFailure(outName);
  } else if (inputFailed) {
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", inName);
  } else if (result == CopyBadData) {
    std::fprintf(stderr, "ZUNPAK: %s holds invalid compressed data!\n", inName);
  } else if (decoderTruncated() != 0) {
    std::fprintf(stderr, "ZUNPAK: %s is truncated: it ends inside a code!\n", inName);
  } else if (!closed) {
    reportWriteFailure(outName);
  } else {
    return true;
  }
  return false;
}

// The header was refused: say why; the output stays, empty.
void reportRefusedHeader(int opened, const char *inName) {
  if (std::ferror(inputFile) != 0)
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", inName);
  else if (opened < 0)
    std::fprintf(stderr, "ZUNPAK: %s is not a compressed file.\n", inName);
  else
    std::fputs("ZUNPAK: Not enough memory to decompress file.\n", stderr);
}

bool openFiles(const char *inName, const char *outName, std::int64_t *inputSize,
               std::FILE **output) {
  inputFile = std::fopen(inName, "rb");
  if (inputFile == nullptr) {
    std::fprintf(stderr, "ZUNPAK: Can't find/open %s!\n", inName);
    return false;
  }
  if (openFileSize(inputFile, inputSize) == 0) {
    std::fprintf(stderr, "ZUNPAK: Can't get info on %s!\n", inName);
    std::fclose(inputFile);
    return false;
  }
  *output = std::fopen(outName, "wb");
  if (*output == nullptr) {
    std::fprintf(stderr, "ZUNPAK: Can't create %s!\n", outName);
    std::fclose(inputFile);
    return false;
  }
  return true;
}

}  // namespace

// 1 when the file was decompressed, 0 after a failure has been reported.
int decompressFile(const char *inName, const char *outName) {
  if (namesOneFile(inName, outName)) {
    std::fputs("ZUNPAK: Can't decompress a file to itself!\n", stderr);
    return 0;
  }
  std::int64_t inputSize = 0;
  std::FILE *output = nullptr;
  if (!openFiles(inName, outName, &inputSize, &output)) return 0;
  int opened = openDecoderBlocks(readInputBlock);
  if (opened != 0) {
    reportRefusedHeader(opened, inName);
    closeDecoder();
    std::fclose(inputFile);
    std::fclose(output);
    return 0;
  }
  auto *buffer = static_cast<std::uint8_t *>(allocOrStop(transferSize));
  // heapBytesFree: the headroom under RLIMIT_AS / RLIMIT_DATA when the
  // process has such a limit, else the system's MemAvailable figure.
  std::fprintf(stderr, "Memory free: %ld bytes\n", static_cast<long>(heapBytesFree()));
  std::int64_t total = 0;
  CopyResult result = copyDecoded(buffer, output, &total);
  std::free(buffer);
  closeDecoder();
  bool written = finishOutput(result, inName, outName, output);
  if (written)
    std::fprintf(stderr, "Decompressed %s to %s!  (%ld bytes, %ld%% increase)\n", inName, outName,
                 static_cast<long>(total), increasePercent(total, inputSize));
  std::fclose(inputFile);
  return written ? 1 : 0;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    printUsage();
    return 1;
  }
  return decompressFile(argv[1], argv[2]) == 1 ? 0 : 1;
}
