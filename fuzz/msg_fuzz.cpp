// The text-file scanner, the TELVANE.CFG reader and the message-file reader
// on any file bytes.  Their fatal stops are expected outcomes: the harness
// registers the fatal handler's recovery point, and every stop must resume
// there with 70 after logging one of the library's own messages (checked
// against the list of their formats below) - never a crash, a hang, an
// out-of-memory stop or a text the library does not have.
//
//   mode (1 byte): 0 TELVANE.CFG only; 1 a message file only; 2 both (the
//                  configuration first); 3 the scanner over up to three
//                  files, with a pattern and keywords from the input
//   mode 1 and 2:  buffer size (2 bytes, 0: no INIMSG), reads k (1 byte,
//                  0-7), k x (message number, 2 bytes; language, 1 byte),
//                  for mode 2 the configuration's length (2 bytes) and the
//                  configuration; the message file is the rest
//   mode 3:        pattern length and pattern, keyword length and keyword,
//                  three file lengths (2 bytes each), the files
//
// Everything happens in a scratch folder that the harness makes the
// current directory for the length of a run (give libFuzzer absolute
// paths: a finding is written while the scratch folder is current).  The alert's plain lines, which the handler writes to
// standard error when no terminal shows the screen, are sent to /dev/null
// during a run; the sanitizers still report to the real standard error.
// With MSG_FUZZ_TRACE set, each run says how it ended.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fatalmessages.h"
#include "msg/language.h"
#include "msg/msgcurrent.h"
#include "msg/msgfile.h"
#include "msg/tfscan.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "screen/console.h"
#include "screen/image.h"
#include "support/fatal.h"
#include "msg/language_testing.h"
#include "msg/msgfile_testing.h"
#include "platform/keys_testing.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

// The sanitizers' report channel; absent (null) in a build without them.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

int realStderr = -1;
int devNull = -1;

// Standard error is /dev/null during a run: say why on the real one.
void fail(const char *why, const std::string &detail = "") {
  dprintf(realStderr >= 0 ? realStderr : 2, "msg_fuzz: %s %s\n", why, detail.c_str());
  std::abort();
}

std::string readWhole(const char *name) {
  std::string text;
  std::FILE *f = std::fopen(name, "rb");
  if (f == nullptr) return text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A value as the handler shows it in the log (support/fatal.h): each
// control character in caret form.  The fuzzer's own model of the rule.
std::string shownForm(const char *text) {
  std::string shown;
  for (; *text != '\0'; ++text) {
    auto c = static_cast<unsigned char>(*text);
    if (c < 0x20 || c == 0x7F) {
      shown += '^';
      shown += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// "DD-MON-YY HH:MM:SS " at `at` of `log`.
bool stampAt(const std::string &log, std::size_t at) {
  const char shape[] = "99-AAA-99 99:99:99 ";
  if (log.size() < at + sizeof shape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
    char c = log[at + i];
    bool ok = shape[i] == '9' ? (c >= '0' && c <= '9')
              : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                                : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// The log holds exactly one record: CR LF, "DD-MON-YY HH:MM:SS message"
// CR LF, and - when the handler has context texts - the context line
// "first,second" CR LF.  The context line is built here from the texts the
// library gives, so the message ends where the record says, whatever it
// holds.  Inside the message only the format's own line breaks (CR LF) may
// be control characters: every value's are shown.
void expectOwnMessage() {
  std::string log = readWhole("CATASTRO.TXT");
  const std::size_t lead = 2 + 19;  // CR LF and the date and time
  if (log.compare(0, 2, "\r\n") != 0 || !stampAt(log, 2)) fail("log record missing:", log);
  const char *first = fatalContextText();
  const char *second = messagePositionText();
  std::string tail = "\r\n";
  if (first[0] != '\0' || second[0] != '\0')
    tail += shownForm(first) + "," + shownForm(second) + "\r\n";
  if (log.size() < lead + tail.size() || log.compare(log.size() - tail.size(), tail.size(), tail) != 0)
    fail("log record does not end as it should:", log);
  std::string written = log.substr(lead, log.size() - lead - tail.size());
  std::string message;
  for (std::size_t i = 0; i < written.size(); ++i) {
    auto c = static_cast<unsigned char>(written[i]);
    if (c == '\r' && i + 1 < written.size() && written[i + 1] == '\n') {
      message += '\n';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      fail("a control character of a value in the log:", log);
    } else {
      message += static_cast<char>(c);
    }
  }
  if (std::getenv("MSG_FUZZ_TRACE") != nullptr) dprintf(realStderr, "stop: %s\n", message.c_str());
  if (isLibraryFatalMessage(message)) return;
  fail("not one of the library's messages:", message);
}

// --- Files and state ---------------------------------------------------------

struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  std::uint16_t word() {
    std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  std::string take(std::size_t n) {
    if (n > size - at) n = size - at;
    std::string s(reinterpret_cast<const char *>(data + at), n);
    at += n;
    return s;
  }
  std::string rest() { return take(size - at); }
};

void writeWhole(const char *name, const std::string &bytes) {
  std::FILE *f = std::fopen(name, "wb");
  if (f == nullptr) fail("cannot write", name);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

ConsoleState startConsole;
int scratchFolder = -1;
int startFolder = -1;

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  char folder[] = "/tmp/msg-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) fail("no scratch folder");
  scratchFolder = open(folder, O_RDONLY | O_DIRECTORY);
  startFolder = open(".", O_RDONLY | O_DIRECTORY);
  if (scratchFolder < 0 || startFolder < 0) fail("no scratch folder");
  unsetenv("MCVPATH");
  realStderr = dup(2);
  devNull = open("/dev/null", O_WRONLY);
  if (__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<std::intptr_t>(realStderr)));
  terminalAttach(-1);
  keysFeedBytes("", 0);  // an out-of-memory stop never waits for a key
  boxAnimation = 0;
  startConsole = consoleState;
}

const char *const scanNames[3] = {"ONE.DAT", "TWO.DAT", "THREE.INI"};

void removeFiles() {
  for (const char *name : {"CATASTRO.TXT", "TELVANE.CFG", "TEXTS.MSG", scanNames[0],
                           scanNames[1], scanNames[2]})
    std::remove(name);
}

// Whatever a stop left behind: the scan's open file, a message file record
// (whole, or cut short while it was being opened), the configuration, the
// message buffer, the console and the handler's depth.
void cleanUp() {
  scanClose();
  releaseCurrentMessageFile();
  resetLanguageConfigForTest();
  resetMessageFilesForTest();
  consoleState = startConsole;
  fatalDepth = 0;
  fatalContextEnabled = 1;
  removeFiles();
}

// --- The surfaces ------------------------------------------------------------

void expectSaneLine() {
  std::size_t n = std::strlen(scanLine);
  if (n > 128) fail("line too long");
  if (std::strchr(scanLine, '\r') != nullptr) fail("carriage return in a line");
  if (n > 0 && (scanLine[n - 1] == ' ' || scanLine[n - 1] == '\t' || scanLine[n - 1] == 0x1A))
    fail("trailing white space in a line");
}

// A stop jumps over the frames below the recovery point without running
// their destructors, so what lives across a call that may stop is kept in
// fixed storage, never in an object that owns memory.
char pattern[300];
char keyword[20];

// The pattern stays inside the scratch folder: it is taken relative to it,
// and ".." cannot climb out.
void takePattern(Input &in) {
  std::string text = in.take(in.byte());
  for (std::size_t at; (at = text.find("..")) != std::string::npos;) text[at + 1] = '_';
  std::snprintf(pattern, sizeof pattern, "./%s", text.c_str());
}

void scanFiles(Input &in) {
  takePattern(in);
  std::snprintf(keyword, sizeof keyword, "%s", in.take(in.byte() % 16).c_str());
  std::size_t lengths[3];
  for (std::size_t &n : lengths) n = in.word();
  for (int i = 0; i < 3; ++i) writeWhole(scanNames[i], in.take(lengths[i]));
  int files = scanOpen(pattern);
  if (files < 0 || files > 3) fail("impossible match count");
  int steps = 0;
  while (scanReadLine() != ScanIdle) {
    if (++steps > 100000) fail("scan does not end");
    if (scanState != ScanLineReady) {
      if (scanLine[0] != '\0') fail("a line outside ScanLineReady");
      continue;
    }
    expectSaneLine();
    if (scanKeyword(keyword)) {
      if (scanValue < scanLine || scanValue > scanLine + std::strlen(scanLine)) fail("value outside");
      scanTakeValue();
      expectSaneLine();
    }
  }
}

struct Read {
  std::int16_t number;
  std::int16_t language;
};

void readMessages(Input &in, bool withConfig) {
  std::uint16_t bufferSize = in.word();
  int k = in.byte() % 8;
  Read reads[8];
  for (int i = 0; i < k; ++i) {
    reads[i].number = static_cast<std::int16_t>(in.word());
    reads[i].language = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()));
  }
  if (withConfig) {
    writeWhole("TELVANE.CFG", in.take(in.word()));
    writeWhole("TEXTS.MSG", in.rest());
    readLanguageConfig();
  } else {
    writeWhole("TEXTS.MSG", in.rest());
  }
  if (bufferSize != 0) INIMSG(bufferSize);
  MessageFile *file = openMessageFile("TEXTS.MSG");
  if (file != currentMessageFile) fail("the opened file is not current");
  for (int i = 0; i < k; ++i) {
    const Read &r = reads[i];
    currentLanguage = r.language;
    char *text = readMessage(r.number);
    std::uint16_t length = messageLength();
    if (text == nullptr || length == 0 || length > messageBufferSize()) fail("bad message length");
    if (messageWasTruncated() != 0 && (text[length - 2] != '*' || text[length - 1] != '\0'))
      fail("cut message not marked");
    if (file->lastMessage != r.number) fail("lastMessage not kept");
  }
  closeMessageFile(file);
  if (currentMessageFile == file) fail("closed file still current");
}

void run(std::uint8_t mode, Input &in) {
  switch (mode % 4) {
    case 0:
      writeWhole("TELVANE.CFG", in.rest());
      readLanguageConfig();
      if (languageTable == nullptr || languageCount < 1) fail("configuration read but empty");
      for (std::int16_t i = 0; i < languageCount; ++i)
        if (languageRecord(i) == nullptr || findLanguage(languageRecord(i)->name) < 0)
          fail("a language cannot be found by its name");
      break;
    case 1: readMessages(in, false); break;
    case 2: readMessages(in, true); break;
    default: scanFiles(in); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  setUpOnce();
  if (fchdir(scratchFolder) != 0) fail("cannot enter the scratch folder");
  removeFiles();
  Input in{data, size, 1};
  dup2(devNull, 2);
  fatalRegisterRecoveryPoint();
  int resumed = setjmp(fatalRecoveryPoint);
  if (resumed == 0) {
    run(data[0], in);
    if (std::getenv("MSG_FUZZ_TRACE") != nullptr) dprintf(realStderr, "finished\n");
  } else {
    if (resumed != 70) fail("resumed with", std::to_string(resumed));
    expectOwnMessage();
  }
  fatalForgetRecoveryPoint();
  cleanUp();
  dup2(realStderr, 2);
  if (fchdir(startFolder) != 0) fail("cannot leave the scratch folder");
  return 0;
}
