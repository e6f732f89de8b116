#include "platform/keys.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"
#include "platform/keys_testing.h"

namespace zunpak {

namespace {

// --- Where keys come from ----------------------------------------------------

enum KeySource { SourceDescriptor, SourceBytes, SourceWords };

KeySource keySource = SourceDescriptor;
int inputFd = 0;
bool inputOpened = false;  // the descriptor has been looked at
bool inputIsTerminal = false;
bool inputEnded = false;

const std::uint16_t kEnterKey = 0x1C0D;

// How long the rest of an escape sequence may take to arrive.
const int kSequenceWaitMs = 60;

char fedBytes[1024];
std::size_t fedByteCount = 0;
std::size_t fedBytePos = 0;

std::uint16_t fedWords[256];
std::size_t fedWordCount = 0;
std::size_t fedWordPos = 0;

// Bytes read from the descriptor and not yet decoded, and one pushed back.
unsigned char readAhead[64];
std::size_t readAheadCount = 0;
std::size_t readAheadPos = 0;
int pushedBack = -1;

// Decoded keys not yet removed.
std::uint16_t keyQueue[32];
std::size_t queueHead = 0;
std::size_t queueCount = 0;

std::uint32_t readCount = 0;

// --- The terminal's mode -----------------------------------------------------

struct termios savedMode;
bool rawModeOn = false;
int rawFd = -1;
bool restoreRegistered = false;

const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                             SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGPIPE};
const int kSignalSlots = 65;
struct sigaction previousActions[kSignalSlots];

void restoreMode() {
  if (rawModeOn) tcsetattr(rawFd, TCSANOW, &savedMode);
  rawModeOn = false;
}

void applyRawMode() {
  struct termios raw = savedMode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(rawFd, TCSANOW, &raw) == 0) rawModeOn = true;
}

// A fatal signal: the terminal gets its mode back, then the signal takes
// its earlier course (the display's own handler, when the screen is drawn
// on a terminal, resets its colours and puts the cursor below the output).
// A fault signal returns and strikes again at once.
void onFatalSignal(int signalNumber) {
  int savedErrno = errno;
  restoreMode();
  if (signalNumber > 0 && signalNumber < kSignalSlots)
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
               signalNumber == SIGILL;
  if (!fault) raise(signalNumber);
  errno = savedErrno;
}

void onContinue(int);

// Ctrl-Z: the shell gets the terminal as it was (its mode, and the display
// left as at the end); on return raw mode is back and the screen is drawn
// again at the next refresh.
void onStop(int) {
  int savedErrno = errno;
  bool wasRaw = rawModeOn;
  restoreMode();
  rawModeOn = false;
  terminalSuspend();
  signal(SIGTSTP, SIG_DFL);
  if (wasRaw) signal(SIGCONT, onContinue);
  raise(SIGTSTP);
  errno = savedErrno;
}

void onContinue(int) {
  int savedErrno = errno;
  signal(SIGTSTP, onStop);
  applyRawMode();
  terminalResume();
  errno = savedErrno;
}

void installHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, &previousActions[signalNumber]);
  // A signal the program ignores stays ignored.
  if (previousActions[signalNumber].sa_handler == SIG_IGN)
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
}

void restoreAtExit() { restoreMode(); }

void enterRawMode(int fd) {
  if (tcgetattr(fd, &savedMode) != 0) return;
  rawFd = fd;
  applyRawMode();
  if (!rawModeOn || restoreRegistered) return;
  restoreRegistered = true;
  std::atexit(restoreAtExit);
  for (int s : kFatalSignals) installHandler(s, onFatalSignal);
  installHandler(SIGTSTP, onStop);
}

void openInput() {
  if (inputOpened) return;
  inputOpened = true;
  inputIsTerminal = isatty(inputFd) != 0;
  if (inputIsTerminal) enterRawMode(inputFd);
}

// --- Bytes -------------------------------------------------------------------

const int ByteNone = -1;  // nothing within the time allowed
const int ByteEnd = -2;   // the input has ended

int descriptorByte(int timeoutMs) {
  if (readAheadPos < readAheadCount) return readAhead[readAheadPos++];
  struct pollfd p = {inputFd, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ByteNone : ByteEnd;
  if (ready == 0) return ByteNone;
  ssize_t got = read(inputFd, readAhead, sizeof readAhead);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return ByteNone;
  if (got <= 0) return ByteEnd;
  readAheadCount = static_cast<std::size_t>(got);
  readAheadPos = 1;
  return readAhead[0];
}

// The next input byte; `timeoutMs` -1 waits as long as it takes.
int nextByte(int timeoutMs) {
  if (pushedBack >= 0) {
    int b = pushedBack;
    pushedBack = -1;
    return b;
  }
  if (inputEnded) return ByteEnd;
  int b = ByteEnd;
  if (keySource == SourceBytes) {
    if (fedBytePos < fedByteCount) b = static_cast<unsigned char>(fedBytes[fedBytePos++]);
  } else {
    openInput();
    b = descriptorByte(timeoutMs);
  }
  if (b == ByteEnd) inputEnded = true;
  return b;
}

// --- Escape sequences ----------------------------------------------------------

const std::uint16_t KeyNone = 0;  // a sequence that stands for no key

std::uint16_t extendedKey(std::uint8_t scan) { return static_cast<std::uint16_t>(scan << 8); }

// The final letter of ESC [ x, ESC [ 1 ; m x or ESC O x.
std::uint16_t letterKey(int letter) {
  switch (letter) {
    case 'A': return extendedKey(0x48);  // Up
    case 'B': return extendedKey(0x50);  // Down
    case 'C': return extendedKey(0x4D);  // Right
    case 'D': return extendedKey(0x4B);  // Left
    case 'H': return extendedKey(0x47);  // Home
    case 'F': return extendedKey(0x4F);  // End
    case 'P': return extendedKey(0x3B);  // F1
    case 'Q': return extendedKey(0x3C);  // F2
    case 'R': return extendedKey(0x3D);  // F3
    case 'S': return extendedKey(0x3E);  // F4
    case 'Z': return extendedKey(0x0F);  // Shift-Tab
    default: return KeyNone;
  }
}

// ESC [ n ~
std::uint16_t tildeKey(int n) {
  switch (n) {
    case 1: case 7: return extendedKey(0x47);  // Home
    case 2: return extendedKey(0x52);          // Ins
    case 3: return extendedKey(0x53);          // Del
    case 4: case 8: return extendedKey(0x4F);  // End
    case 5: return extendedKey(0x49);          // PgUp
    case 6: return extendedKey(0x51);          // PgDn
    default: break;
  }
  if (n >= 11 && n <= 15) return extendedKey(static_cast<std::uint8_t>(0x3B + n - 11));  // F1-F5
  if (n >= 17 && n <= 21) return extendedKey(static_cast<std::uint8_t>(0x40 + n - 17));  // F6-F10
  return KeyNone;
}

// After ESC [: parameters, then the final byte.  A sequence cut short by
// a pause or the end of the input stands for no key; a byte that cannot
// belong to it is kept for the next key.
std::uint16_t controlSequenceKey() {
  int first = 0;
  bool inFirst = true;
  int b = nextByte(kSequenceWaitMs);
  if (b == '[') {  // Linux console: ESC [ [ A through E are F1-F5
    b = nextByte(kSequenceWaitMs);
    if (b >= 'A' && b <= 'E') return extendedKey(static_cast<std::uint8_t>(0x3B + b - 'A'));
    if (b >= 0) pushedBack = b;
    return KeyNone;
  }
  while (b >= 0x20 && b <= 0x3F) {
    if (b >= '0' && b <= '9' && inFirst && first < 1000) first = first * 10 + (b - '0');
    else inFirst = false;
    b = nextByte(kSequenceWaitMs);
  }
  if (b < 0x40 || b > 0x7E) {
    if (b >= 0) pushedBack = b;
    return KeyNone;
  }
  return b == '~' ? tildeKey(first) : letterKey(b);
}

// After ESC O: one letter.
std::uint16_t singleShiftKey() {
  int b = nextByte(kSequenceWaitMs);
  if (b >= 0x40 && b <= 0x7E) return letterKey(b);
  if (b >= 0) pushedBack = b;
  return KeyNone;
}

// After ESC: a sequence, or Esc itself when nothing that belongs to one
// follows in time.
std::uint16_t escapeKey() {
  int b = nextByte(kSequenceWaitMs);
  if (b == '[') return controlSequenceKey();
  if (b == 'O') return singleShiftKey();
  if (b >= 0) pushedBack = b;
  return keyForByte(0x1B, inputIsTerminal);
}

// One key from the input: 1 with `*key` set, 0 when none came within
// `timeoutMs`, -1 at the end of the input.
int decodeKey(int timeoutMs, std::uint16_t *key) {
  for (;;) {
    int b = nextByte(timeoutMs);
    if (b == ByteNone) return 0;
    if (b == ByteEnd) return -1;
    *key = b == 0x1B ? escapeKey() : keyForByte(static_cast<std::uint8_t>(b), inputIsTerminal);
    if (*key != KeyNone) return 1;
  }
}

// --- The key buffer ----------------------------------------------------------

void enqueue(std::uint16_t key) {
  if (queueCount == sizeof keyQueue / sizeof keyQueue[0]) return;  // full: the key is lost
  keyQueue[(queueHead + queueCount) % (sizeof keyQueue / sizeof keyQueue[0])] = key;
  ++queueCount;
}

std::uint16_t dequeue() {
  std::uint16_t key = keyQueue[queueHead];
  queueHead = (queueHead + 1) % (sizeof keyQueue / sizeof keyQueue[0]);
  --queueCount;
  return key;
}

// Moves whatever keys have arrived into the buffer, without waiting.
void collectKeys() {
  if (keySource == SourceWords) return;
  std::uint16_t key = 0;
  while (queueCount < sizeof keyQueue / sizeof keyQueue[0] && decodeKey(0, &key) == 1)
    enqueue(key);
}

void resetInput(KeySource source) {
  keySource = source;
  inputEnded = false;
  pushedBack = -1;
  readAheadCount = readAheadPos = 0;
  queueHead = queueCount = 0;
}

// Scan codes of the US keyboard for the printable ASCII characters.
const std::uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29};

// Scan codes of the control characters 0x01-0x1F: Ctrl with the letter's
// key, except Backspace, Tab, Enter and Esc, which have keys of their own.
std::uint8_t controlScan(std::uint8_t byte) {
  switch (byte) {
    case 0x08: return 0x0E;
    case 0x09: return 0x0F;
    case 0x0D: return 0x1C;
    case 0x1B: return 0x01;
    case 0x1C: return 0x2B;
    case 0x1D: return 0x1B;
    case 0x1E: return 0x07;
    case 0x1F: return 0x0C;
    default: return kPrintableScan['a' - 0x20 + byte - 1];
  }
}

}  // namespace

std::uint16_t keyForByte(std::uint8_t byte, bool fromTerminal) {
  if (byte == 0x00) return 0x0300;
  if (byte == 0x7F) return fromTerminal ? 0x0E08 : 0x0E7F;
  if (byte >= 0x80) return byte;  // typed as on the numeric pad: no scan code
  std::uint8_t scan = byte < 0x20 ? controlScan(byte) : kPrintableScan[byte - 0x20];
  return static_cast<std::uint16_t>((scan << 8) | byte);
}

std::uint16_t biosKeyWaiting() {
  if (queueCount == 0 && !inputEnded) collectKeys();
  return queueCount > 0 || inputEnded || (keySource == SourceWords) ? 1 : 0;
}

std::uint16_t biosReadKey() {
  ++readCount;
  if (queueCount > 0) return dequeue();
  if (keySource == SourceWords) {
    if (fedWordPos < fedWordCount) return fedWords[fedWordPos++];
    inputEnded = true;
    return kEnterKey;
  }
  if (keySource == SourceDescriptor) openInput();
  // A wait for a key waits for one, however long it takes to come; only
  // the end of the input answers at once.  (0 here is an interrupted wait.)
  std::uint16_t key = 0;
  int got = 0;
  while ((got = decodeKey(-1, &key)) == 0) {
    terminalRefresh();  // a resize or a return from the background: draw again
  }
  return got == 1 ? key : kEnterKey;
}

bool keysAtEnd() {
  if (keySource == SourceWords) return queueCount == 0 && fedWordPos >= fedWordCount;
  if (queueCount == 0 && !inputEnded) collectKeys();
  return queueCount == 0 && pushedBack < 0 && inputEnded;
}

void keysFeedBytes(const char *bytes, std::size_t count) {
  resetInput(SourceBytes);
  fedByteCount = count < sizeof fedBytes ? count : sizeof fedBytes;
  if (fedByteCount > 0) std::memcpy(fedBytes, bytes, fedByteCount);
  fedBytePos = 0;
  inputIsTerminal = false;
}

void keysFeedWords(const std::uint16_t *keys, std::size_t count) {
  resetInput(SourceWords);
  fedWordCount = count < 256 ? count : 256;
  for (std::size_t k = 0; k < fedWordCount; ++k) fedWords[k] = keys[k];
  fedWordPos = 0;
  inputIsTerminal = false;
}

void keysAttach(int fd) {
  restoreMode();
  resetInput(SourceDescriptor);
  inputFd = fd;
  inputOpened = false;
}

std::uint32_t keysReadCount() { return readCount; }

}  // namespace zunpak
