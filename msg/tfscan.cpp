/*
 * Runs the scan as a small state machine over shared globals: scanOpen starts the directory
 * search, and each scanReadLine call makes one transition, which may open a file, read a line or
 * fetch the next match. scanPath keeps the directory throughout, and the name of each match is
 * written over the part at namePart. scanKeyword and scanTakeValue work on the line last read, so
 * they belong between two reads.
 */
#include "msg/tfscan.h"

#include <cstdio>
#include <cstring>

#include "msg/textutil.h"
#include "platform/dosfile.h"
#include "support/fatal.h"

namespace zunpak {

char scanLine[kScanLineSize] = {};
char *scanValue = nullptr;
std::int16_t scanState = ScanIdle;

namespace {

const int kDosNameSize = 13;  // an 8.3 name and its NUL

char scanPath[kScanPathSize] = {};
char *namePart = scanPath;
std::FILE *scanStream = nullptr;
DosFindRecord findBlock = {};

void openPendingFile() {
  auto room = static_cast<std::uint16_t>(kScanPathSize - (namePart - scanPath));
  if (room > kDosNameSize) room = kDosNameSize;
  copyText(namePart, findRecordName(&findBlock), room);
  scanStream = dosOpenTextRead(scanPath);
  if (scanStream == nullptr) fatalStop("TFSCAN: Cannot find \"%s\" file", scanPath);
  scanState = ScanLineReady;
}

// One line of at most 128 characters; at the end of the file (or on a read
// error) the file is closed instead.
void readNextLine() {
  // fgets takes at most 128 characters, so a line of 200 arrives as pieces of 128 and 72, each
  // trimmed on its own.
  if (std::fgets(scanLine, kScanLineSize, scanStream) == nullptr) {
    scanLine[0] = '\0';
    std::fclose(scanStream);
    scanStream = nullptr;
    scanState = ScanFileDone;
    return;
  }
  std::size_t length = std::strlen(scanLine);
  if (length > 0 && scanLine[length - 1] == '\n') scanLine[length - 1] = '\0';
  trimTrailing(scanLine);
}

}  // namespace

int findFirstFile(DosFindRecord *block, const char *pattern, std::uint16_t attributes) {
  void *previous = dosGetTransferArea();
  dosSetTransferArea(block);
  int error = dosFindFirst(pattern, attributes);
  dosSetTransferArea(previous);
  return error == 0 ? 1 : 0;
}

int findNextFile(DosFindRecord *block) {
  void *previous = dosGetTransferArea();
  dosSetTransferArea(block);
  int error = dosFindNext();
  dosSetTransferArea(previous);
  return error == 0 ? 1 : 0;
}

int scanOpen(const char *pattern) {
  copyText(scanPath, pattern, kScanPathSize);
  namePart = fileNamePart(scanPath);
  std::size_t directoryLength = static_cast<std::size_t>(namePart - scanPath);
  // A pattern may have 79 characters and its directory part 67: 67 + 13 fills the 80 bytes exactly
  // and leaves room for a full 8.3 name.
  if (std::strlen(pattern) + 1 > kScanPathSize || directoryLength + kDosNameSize > kScanPathSize) {
    fatalStop("TFSCAN:  Path too long:\n\"%s\"", pattern);
  }
  if (!findFirstFile(&findBlock, pattern, 0)) {
    scanState = ScanIdle;
    return 0;
  }
  int count = 1;
  while (findNextFile(&findBlock)) ++count;
  // Counting has used up the search, so it is started again to put the first match back into
  // findBlock.
  findFirstFile(&findBlock, pattern, 0);
  scanState = ScanOpened;
  return count;
}

std::int16_t scanReadLine() {
  scanLine[0] = '\0';
  switch (scanState) {
    case ScanOpened:
      scanState = ScanFilePending;
      break;
    case ScanFilePending:
      // This sets ScanLineReady, but for an empty file readNextLine changes it to ScanFileDone
      // within the same call.
      openPendingFile();
      readNextLine();
      break;
    case ScanLineReady:
      readNextLine();
      break;
    case ScanFileDone:
      scanState = findNextFile(&findBlock) ? ScanFilePending : ScanIdle;
      break;
    default:
      break;
  }
  return scanState;
}

int scanKeyword(const char *keyword) {
  scanValue = nullptr;
  if (!textStartsWith(keyword, scanLine)) return 0;
  // With nothing but spaces after the keyword, scanValue points at the closing NUL and the result
  // is 0.
  scanValue = firstNonSpace(scanLine + std::strlen(keyword));
  return *scanValue != '\0' ? 1 : 0;
}

// The value lies behind the start of the line, so a front-to-back copy is
// safe; memmove says so.
void scanTakeValue() {
  if (scanValue == nullptr) return;
  std::memmove(scanLine, scanValue, std::strlen(scanValue) + 1);
  scanValue = scanLine;
}

void scanClose() {
  if (scanState == ScanLineReady && scanStream != nullptr) {
    std::fclose(scanStream);
    scanStream = nullptr;
  }
  scanState = ScanIdle;
}

}  // namespace zunpak
