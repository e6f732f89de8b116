// Salvage of damaged .Z streams: decodes a stream, and where it finds
// damage (a code that names no entry, a cut, or one of the decoder's
// damage checks) looks for the next clear code at every byte offset and
// every code width, restarts from there with a fresh dictionary, and so on
// to the stream's end.  Every recovered piece goes to the output in order,
// and each is described: its input and output byte ranges and whether its
// bytes are exact (decoded with a dictionary in which no damage was found)
// or suspect (decoded with a dictionary that damage may have touched).
//
// The engine keeps no state between calls and holds about 3.5 MiB
// whatever the input's size: the input passes through a window of 2 MiB.
// It never ends the process.  An undamaged stream gives exactly the bytes
// of the normal decoder.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zunpak {

// Stores up to `count` input bytes at `buffer`; returns how many, 0 at
// the end of the input, -1 when it cannot be read.
using SalvageRead = std::int64_t (*)(void *user, std::uint8_t *buffer, std::size_t count);

// Takes `count` output bytes; returns 0, or -1 when they could not be
// written (the salvage then stops).
using SalvageWrite = int (*)(void *user, const std::uint8_t *bytes, std::size_t count);

// One piece of the output: input bytes [inputStart, inputEnd) (header
// counted) gave output bytes [outputStart, outputEnd).  Pieces come in
// order; the output ranges follow each other without gaps, the input
// ranges leave out what was skipped (and may overlap where a restart lies
// before the place the damage was found, see salvageStream).
struct SalvagePiece {
  int number;  // 1, 2, ...
  std::int64_t inputStart;
  std::int64_t inputEnd;
  std::int64_t outputStart;
  std::int64_t outputEnd;
  int exact;  // 1: exact, 0: suspect
};

// Damage in the header: kind of a SalvageDamage beside the LzwDamageKind
// values of lzw/lzw.h.
constexpr int SalvageHeaderDamage = 100;

// One place where damage was found: `kind` an LzwDamageKind (including
// DamageInvalidCode and DamageTruncated) or SalvageHeaderDamage, at the
// code starting in input byte `inputByte`, after `outputByte` output
// bytes.  `restartByte` is the input byte where decoding starts again
// after it with a fresh dictionary, or -1 when no clear code follows (the
// bytes before it are then all there is).
struct SalvageDamage {
  int kind;
  std::int64_t inputByte;
  std::int64_t outputByte;
  std::int64_t restartByte;
  int sameDictionary;  // 1: decoding resumes there with the full dictionary
                       // it had (no clear code), 0: with a fresh one
};

struct SalvageIo {
  SalvageRead read;                                         // required
  SalvageWrite write;                                       // required
  void (*piece)(void *user, const SalvagePiece &piece);     // may be null
  void (*damage)(void *user, const SalvageDamage &damage);  // may be null
  void *user;
};

struct SalvageSummary {
  int pieces;                 // pieces reported
  int damages;                // places of damage reported
  std::int64_t inputBytes;    // bytes read
  std::int64_t outputBytes;   // bytes written
  std::int64_t exactBytes;    // of them in exact pieces
};

enum SalvageResult : int {
  SalvageWhole = 0,           // no damage found: the output is the stream's
  SalvageDamaged = 1,         // damage found; the pieces are what is left
  SalvageNotCompressed = -1,  // neither magic byte nor a usable flags byte
  SalvageReadFailed = -2,
  SalvageWriteFailed = -3,
  SalvageNoMemory = -4,
};

// Salvages the stream that io.read gives into io.write, reporting each
// place of damage (io.damage) when it is found and each piece (io.piece)
// when it is complete.  `summary` may be null.  Returns a SalvageResult.
//
// Decoding starts again after damage at a clear code found at any byte
// offset and code width, where a fresh decode holds for 300 codes (or to
// the end); or, when the dictionary was full well before the damage, it
// resumes with that dictionary where the codes make sense again (holding
// for 20,000 codes, to the end, or to a clear code that holds).
//
// After damage found by a check, decoding goes on as the normal decoder's
// does and its bytes are kept as a suspect piece, up to the restart (or to
// a code that names no entry, or the end); the codes of the last 64 input
// bytes before the place the damage was found, and those of the first 64
// after a place where decoding resumes, are suspect too.  When the restart
// lies before the place the damage was found (damage is found a little
// after it happens), the bytes decoded from input at or after the restart
// up to that place are reported as a suspect piece, and the piece from the
// restart then holds them again as they are meant to be.  A first code
// above 255 and a clear code right after a clear code give no suspect
// bytes.  A header with one wrong magic byte is salvaged when its flags
// byte is one writers write; with both magic bytes right and a flags byte
// that names no width from 8 to 16, the width whose decode holds longest
// is taken (the first piece is then suspect).
int salvageStream(const SalvageIo &io, SalvageSummary *summary);

// A text for a SalvageDamage kind: lzwDamageText's, or the header's.
const char *salvageDamageText(int kind);

}  // namespace zunpak
