// TFSCAN, the text-file scanner: reads the lines of every text file that
// matches a DOS file pattern, one line per call, with trailing white space
// and Ctrl-Z removed, and tests lines for a keyword followed by a value.
// One scan at a time; its failures are fatal.
//
//   if (scanOpen("*.CFG") > 0)
//     while (scanReadLine() != ScanIdle)
//       if (scanState == ScanLineReady && scanKeyword("NAME=")) use(scanValue);
#pragma once
#include <cstdint>

#include "../platform/dirsearch.h"

namespace zunpak {

enum ScanState : std::int16_t {
  ScanIdle = 0,         // no scan, or the scan is over
  ScanOpened = 1,       // scanOpen found files; the find block holds the first
  ScanFilePending = 2,  // the find block holds a match not opened yet
  ScanLineReady = 3,    // a file is open and scanLine holds one of its lines
  ScanFileDone = 4,     // the current file has ended and was closed
};

const int kScanPathSize = 80;
const int kScanLineSize = 129;  // 128 characters and a NUL

// The current line (empty except in ScanLineReady), the value found by the
// last scanKeyword (or none), and the state.
extern char scanLine[kScanLineSize];
extern char *scanValue;
extern std::int16_t scanState;

// DOS find first / find next with `block` as the transfer area for the
// call; the previous transfer area is set back.  1 when a file matches.
int findFirstFile(DosFindRecord *block, const char *pattern, std::uint16_t attributes);
int findNextFile(DosFindRecord *block);

// Starts a scan of the plain files matching `pattern`; their number.
int scanOpen(const char *pattern);

// Advances the scan by one step and returns the new state.
std::int16_t scanReadLine();

// 1 when scanLine begins with `keyword` (ignoring case) and something other
// than spaces follows it; scanValue is then that text.
int scanKeyword(const char *keyword);

// Moves the text at scanValue to the start of scanLine.
void scanTakeValue();

// Ends the scan early.
void scanClose();

}  // namespace zunpak
