// zunpak -t, zunpak --salvage and the damage report of a default restore.
//
// The map of a salvage goes to standard error, one line for each piece
// and each place of damage, in the order of the input:
//
//   ZUNPAK: piece 1: input bytes 3-51198, output bytes 0-130047: exact
//   ZUNPAK: damage at input byte 51210 (output byte 130160): a code names no entry; restarting at input byte 53802
//   ZUNPAK: piece 2: input bytes 53802-98765, output bytes 130048-240111: exact
//   ZUNPAK: damage at input byte 98801 (output byte 240160): a string the dictionary already holds is sent again; resuming at input byte 98801 with the full dictionary
//   ZUNPAK: salvaged IN to OUT: 2 pieces, 240112 bytes, 240112 of them exact
//
// Byte ranges are inclusive offsets from 0, the header's three bytes
// counted in the input.
#include "tool/zunpak/damage.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lzw/lzw.h"
#include "lzw/salvage.h"
#include "platform/files.h"
#include "platform/outfile.h"
#include "support/memory.h"

using namespace zunpak;

namespace {

bool isStandardStream(const char *name) { return std::strcmp(name, "-") == 0; }

void reportCause(int error) { std::fprintf(stderr, "ZUNPAK: %s\n", std::strerror(error)); }

std::FILE *testedFile = nullptr;

int readTestedBlock(std::uint8_t *buffer, int count) {
  std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), testedFile);
  if (got == 0) return std::ferror(testedFile) != 0 ? -1 : 0;
  return static_cast<int>(got);
}

void printDamage(const char *name, const LzwDamage &where) {
  std::fprintf(stderr, "ZUNPAK: %s is damaged near input byte %" PRId64 " (output byte %" PRId64 "): %s\n",
               name, where.inputByte, where.outputByte, lzwDamageText(where.kind));
}

// A damage the decoder found that no other message of the stream names.
bool checkFoundDamage(LzwDamage *where) {
  return decoderDamage(where) != 0 && where->kind != DamageNone && where->kind != DamageInvalidCode &&
         where->kind != DamageTruncated;
}

// Decodes the open stream, discarding its bytes, and says what is wrong
// with it: the first damage a check found (which names its place, and may
// lie well before a code that names no entry), else an invalid code or a
// cut.  True when it is whole.
bool decodesWhole(const char *name) {
  const std::uint8_t *bytes = nullptr;
  int n;
  do n = viewDecoded(&bytes, lzwViewMost);
  while (n > 0);
  LzwDamage where = {};
  if (std::ferror(testedFile) != 0)
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", name);
  else if (checkFoundDamage(&where))
    printDamage(name, where);
  else if (n < 0)
    std::fprintf(stderr, "ZUNPAK: %s holds invalid compressed data!\n", name);
  else if (decoderTruncated() != 0)
    std::fprintf(stderr, "ZUNPAK: %s is truncated: it ends inside a code!\n", name);
  else
    return true;
  return false;
}

bool testOne(const char *name) {
  testedFile = isStandardStream(name) ? stdin : std::fopen(name, "rb");
  if (testedFile == nullptr) {
    std::fprintf(stderr, "ZUNPAK: Can't find/open %s!\n", name);
    return false;
  }
  choosePagesFor(testedFile);
  int opened = openDecoderBlocks(readTestedBlock);
  bool whole = false;
  if (opened == 0)
    whole = decodesWhole(name);
  else if (std::ferror(testedFile) != 0)
    std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", name);
  else if (opened < 0)
    std::fprintf(stderr, "ZUNPAK: %s is not a compressed file.\n", name);
  else
    std::fputs("ZUNPAK: Not enough memory to decompress file.\n", stderr);
  closeDecoder();
  if (testedFile != stdin) std::fclose(testedFile);
  testedFile = nullptr;
  return whole;
}

// --- Salvage ----------------------------------------------------------------

struct SalvageFiles {
  std::FILE *input;
  std::FILE *output;
  int readError;
  int writeError;
};

std::int64_t readSalvaged(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *f = static_cast<SalvageFiles *>(user);
  std::size_t got = std::fread(buffer, 1, count, f->input);
  if (got == 0 && std::ferror(f->input) != 0) {
    f->readError = errno;
    return -1;
  }
  return static_cast<std::int64_t>(got);
}

int writeSalvaged(void *user, const std::uint8_t *bytes, std::size_t count) {
  auto *f = static_cast<SalvageFiles *>(user);
  if (std::fwrite(bytes, 1, count, f->output) == count) return 0;
  f->writeError = errno;
  return -1;
}

void printPiece(void *, const SalvagePiece &p) {
  std::fprintf(stderr, "ZUNPAK: piece %d: input bytes %" PRId64 "-%" PRId64 ", output bytes %" PRId64 "-%" PRId64 ": %s\n",
               p.number, p.inputStart, p.inputEnd - 1, p.outputStart, p.outputEnd - 1,
               p.exact != 0 ? "exact" : "suspect");
}

void printSalvageDamage(void *, const SalvageDamage &d) {
  std::fprintf(stderr, "ZUNPAK: damage at input byte %" PRId64 " (output byte %" PRId64 "): %s; ", d.inputByte,
               d.outputByte, salvageDamageText(d.kind));
  if (d.restartByte >= 0 && d.sameDictionary != 0)
    std::fprintf(stderr, "resuming at input byte %" PRId64 " with the full dictionary\n", d.restartByte);
  else if (d.restartByte >= 0)
    std::fprintf(stderr, "restarting at input byte %" PRId64 "\n", d.restartByte);
  else
    std::fputs("no clear code follows: the bytes before it are all there is\n", stderr);
}

// The result of the salvage said; true when the output is to be kept.
bool reportSalvage(int result, const char *inName, const char *outName, const SalvageFiles &f) {
  switch (result) {
    case SalvageNotCompressed:
      std::fprintf(stderr, "ZUNPAK: %s is not a compressed file.\n", inName);
      return false;
    case SalvageReadFailed:
      std::fprintf(stderr, "ZUNPAK: Can't read %s!\n", inName);
      if (f.readError != 0) reportCause(f.readError);
      return false;
    case SalvageWriteFailed:
      std::fprintf(stderr, "ZUNPAK: Can't write to %s! (disk full?)\n", outName);
      if (f.writeError != 0) reportCause(f.writeError);
      return false;
    case SalvageNoMemory:
      std::fputs("ZUNPAK: Not enough memory to decompress file.\n", stderr);
      return false;
    default:
      return true;
  }
}

}  // namespace

int testFiles(int count, char *const *names) {
  int status = 0;
  for (int k = 0; k < count; ++k)
    if (!testOne(names[k])) status = 1;
  return status;
}

int salvageFile(const char *inName, const char *outName) {
  SalvageFiles f = {isStandardStream(inName) ? stdin : std::fopen(inName, "rb"), nullptr, 0, 0};
  if (f.input == nullptr) {
    int error = errno;
    std::fprintf(stderr, "ZUNPAK: Can't find/open %s!\n", inName);
    reportCause(error);
    return 1;
  }
  f.output = openOutputFile(outName, f.input);
  if (f.output == nullptr) {
    int error = errno;
    std::fprintf(stderr, "ZUNPAK: Can't create %s!\n", outName);
    reportCause(error);
    if (f.input != stdin) std::fclose(f.input);
    return 1;
  }
  SalvageIo io = {readSalvaged, writeSalvaged, printPiece, printSalvageDamage, &f};
  SalvageSummary summary = {};
  int result = salvageStream(io, &summary);
  bool keep = reportSalvage(result, inName, outName, f);
  if (f.input != stdin) std::fclose(f.input);
  if (!keep) {
    abandonOutputFile();
    return 1;
  }
  if (commitOutputFile() != 1) {
    int error = errno;
    std::fprintf(stderr, "ZUNPAK: Can't write to %s! (disk full?)\n", outName);
    reportCause(error);
    return 1;
  }
  std::fprintf(stderr, "ZUNPAK: salvaged %s to %s: %d piece%s, %" PRId64 " bytes, %" PRId64 " of them exact\n",
               inName, outName, summary.pieces, summary.pieces == 1 ? "" : "s", summary.outputBytes,
               summary.exactBytes);
  return result == SalvageWhole ? 0 : 1;
}

bool reportDamage(const char *inName) {
  LzwDamage where = {};
  if (!checkFoundDamage(&where)) return false;
  printDamage(inName, where);
  return true;
}

void choosePagesFor(std::FILE *input) {
  constexpr std::int64_t small = 16384;
  std::int64_t size = 0;
  bool known = openFileIsRegular(input) != 0 && openFileSize(input, &size) != 0;
  preferLargePages(!known || size >= small);
}
