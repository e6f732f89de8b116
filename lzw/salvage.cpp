// The salvage engine: a code reader of its own with the damage checks, an
// input window, and the search for restart places.
#include "lzw/salvage.h"

#include <cstdlib>
#include <cstring>

#include "lzw/lzw.h"

namespace zunpak {

namespace {

constexpr std::int64_t kWindowBytes = std::int64_t{2} << 20;
// The search runs at most this far ahead of the decoder it goes with, and
// begins at most kLookBack bytes before the place damage was found.
constexpr std::int64_t kAhead = 512 * 1024;
constexpr std::int64_t kLookBack = 16 * 1024;
// A restart place holds when a fresh decode from it reads this many codes
// (or to the stream's end) without damage.
constexpr int kProbeCodes = 300;
constexpr int kProbeLimit = 20000;
// The codes of the current piece whose places are kept, for a restart
// that lies before the place damage was found.
constexpr int kRingCodes = 8192;
// Damage is found a little after it happens: the codes that start in the
// last kDoubtBytes bytes before the place go into the suspect piece (in
// damaged copies of real files a lost sector was found at most 828 bytes
// after it), and so do those from a run of at least kZeroRun zero bytes
// up to kLookBack bytes before it on.  Such a run is what an imaging tool
// writes for an unreadable sector, and reads as codes of NUL bytes, which
// the checks let pass: it is mostly found where it ends, or later.
constexpr std::int64_t kDoubtBytes = 1024;
constexpr std::int64_t kZeroRun = 64;
// Decoding resumed with the full dictionary: the codes that start in the
// first kResumeDoubtBytes bytes after the place go into the suspect piece.
constexpr std::int64_t kResumeDoubtBytes = 64;
constexpr std::size_t kOutputBytes = 65536;
// Decoding resumes with a full dictionary (no clear code needed) at a
// place from which it holds for kResyncCodes codes, or for kProbeCodes up
// to a clear code or the stream's end; the place is searched from
// the damage's place to kResyncAhead bytes after it, and
// only when the dictionary was full kFullMargin bytes before the damage
// (found a little after it happens, damage may have come before).
constexpr int kResyncCodes = 20000;
constexpr std::int64_t kResyncAhead = 65536;
constexpr std::int64_t kFullMargin = 2048;
// The codes one search for such a place reads in all.  Codes of the wrong
// phase hold for hundreds of codes at nearly every place of a full
// dictionary, so a search that finds nothing could read codes for
// seconds (or, on bytes made for it, hours); a place that holds is met
// long before this (after 73,279 codes at most in damaged real files).
constexpr std::int64_t kResyncBudget = std::int64_t{1} << 22;
constexpr std::int32_t kEntries = 65536;
constexpr std::int32_t kClearCode = 256;

// --- Input window -------------------------------------------------------------

// Input bytes [base, end) are held; bytes before keepFrom may be dropped.
struct Window {
  const SalvageIo *io;
  std::uint8_t *bytes;
  std::int64_t base;
  std::int64_t end;
  std::int64_t keepFrom;
  bool ended;
  bool failed;
};

void dropOldBytes(Window &w) {
  std::int64_t keep = w.keepFrom < w.base ? w.base : w.keepFrom;
  if (keep > w.end) keep = w.end;
  std::int64_t drop = keep - w.base;
  if (drop <= 0) return;
  std::memmove(w.bytes, w.bytes + drop, static_cast<std::size_t>(w.end - keep));
  w.base = keep;
}

// Reads until bytes up to `to` are held or the input ends.
void fillTo(Window &w, std::int64_t to) {
  while (w.end < to && !w.ended) {
    if (w.end - w.base == kWindowBytes) dropOldBytes(w);
    std::int64_t room = kWindowBytes - (w.end - w.base);
    if (room == 0) return;  // nothing may go: reads stop short (never met in use)
    std::int64_t got = w.io->read(w.io->user, w.bytes + (w.end - w.base), static_cast<std::size_t>(room));
    if (got <= 0) {
      w.ended = true;
      w.failed = got < 0;
      return;
    }
    w.end += got > room ? room : got;
  }
}

// Copies input bytes [at, at + count) that exist into `to`; returns how many.
int loadBytes(Window &w, std::int64_t at, int count, std::uint8_t *to) {
  fillTo(w, at + count);
  if (at < w.base || at >= w.end) return 0;
  std::int64_t n = w.end - at < count ? w.end - at : count;
  std::memcpy(to, w.bytes + (at - w.base), static_cast<std::size_t>(n));
  return static_cast<int>(n);
}

// --- Output ---------------------------------------------------------------------

struct Output {
  const SalvageIo *io;
  std::uint8_t bytes[kOutputBytes];
  std::size_t held;
  std::int64_t total;
  bool failed;
};

void flushOutput(Output &o) {
  if (o.held > 0 && !o.failed && o.io->write(o.io->user, o.bytes, o.held) != 0) o.failed = true;
  o.held = 0;
}

void putBytes(Output &o, const std::uint8_t *bytes, std::size_t count) {
  o.total += static_cast<std::int64_t>(count);
  while (count > 0) {
    std::size_t n = kOutputBytes - o.held < count ? kOutputBytes - o.held : count;
    std::memcpy(o.bytes + o.held, bytes, n);
    o.held += n;
    bytes += n;
    count -= n;
    if (o.held == kOutputBytes) flushOutput(o);
  }
}

// --- Dictionary -------------------------------------------------------------------

// For every code: its prefix code, last byte and first byte, whether its
// string is all NUL bytes, and its children (first child, next sibling; 0
// ends a list, as no entry is below 256).
struct Dict {
  std::uint16_t prefix[kEntries];
  std::uint8_t suffix[kEntries];
  std::uint8_t first[kEntries];
  std::uint8_t allNul[kEntries];
  std::uint16_t child[kEntries];
  std::uint16_t sibling[kEntries];
};

void initLiterals(Dict &d) {
  for (int c = 0; c < 256; ++c) {
    d.first[c] = static_cast<std::uint8_t>(c);
    d.suffix[c] = static_cast<std::uint8_t>(c);
    d.allNul[c] = c == 0 ? 1 : 0;
  }
}

bool holdsString(const Dict &d, std::int32_t prefix, std::uint8_t last) {
  for (std::int32_t c = d.child[prefix]; c != 0; c = d.sibling[c])
    if (d.suffix[c] == last) return true;
  return false;
}

void defineEntry(Dict &d, std::int32_t entry, std::int32_t prefix, std::uint8_t last) {
  d.prefix[entry] = static_cast<std::uint16_t>(prefix);
  d.suffix[entry] = last;
  d.first[entry] = d.first[prefix];
  d.allNul[entry] = d.allNul[prefix] != 0 && last == 0 ? 1 : 0;
  d.child[entry] = 0;
  d.sibling[entry] = d.child[prefix];
  d.child[prefix] = static_cast<std::uint16_t>(entry);
}

// --- Code reader -------------------------------------------------------------------

struct Stream {
  int maxBits;
  bool blockMode;
};

struct Reader {
  Dict *dict;
  Window *window;
  Output *output;  // null: the strings are not written (a trial decode)
  std::uint8_t *stack;
  Stream stream;
  std::int32_t maxMaxCode;
  int width;
  std::int32_t maxCode;
  std::int32_t freeEntry;
  std::int32_t oldCode;  // -1 before the first code of a dictionary
  bool clearPending;
  bool afterClear;
  bool readOnly;  // a trial on another reader's dictionary: a clear code ends it, changing nothing
  bool resumed;   // the next code follows a resync: it completes no entry
  bool truncated;
  std::int64_t cutByte;
  std::int64_t groupAt;      // input offset of the current group
  std::int64_t nextGroupAt;  // and of the next
  std::uint8_t group[24];
  int groupBits;
  int bitOffset;
  int bitLimit;
};

enum Event { EventCode, EventClear, EventEnd, EventCut, EventInvalid, EventUnusable };

struct Step {
  int event;
  int kind;  // an LzwDamageKind found at this code, DamageNone if none
  std::int64_t codeByte;
};

void startReader(Reader &r, std::int64_t at) {
  r.maxMaxCode = std::int32_t{1} << r.stream.maxBits;
  r.width = 9;
  r.maxCode = 511;
  r.freeEntry = r.stream.blockMode ? 257 : 256;
  r.oldCode = -1;
  r.clearPending = false;
  r.afterClear = false;
  r.truncated = false;
  r.resumed = false;
  r.cutByte = -1;
  r.groupAt = at;
  r.nextGroupAt = at;
  r.groupBits = 0;
  r.bitOffset = 0;
  r.bitLimit = 0;
  for (int c = 0; c < 256; ++c) r.dict->child[c] = 0;
}

// Bits [fromBit, toBit) of `bytes` can be filler after the stream: every
// whole byte 0x00, 0x1A or 0xFF alike, and the bits of a first byte begun
// by a code zero or that filler's.
bool bitsAreFiller(const std::uint8_t *bytes, int fromBit, int toBit) {
  static const std::uint8_t fillers[3] = {0x00, 0x1A, 0xFF};
  for (std::uint8_t filler : fillers) {
    int bit = fromBit;
    bool all = true;
    if (bit % 8 != 0 && bit < toBit) {
      int high = bytes[bit / 8] >> (bit % 8);
      all = high == 0 || high == filler >> (bit % 8);
      bit += 8 - bit % 8;
    }
    for (; all && bit < toBit; bit += 8) all = bytes[bit / 8] == filler;
    if (all) return true;
  }
  return false;
}

// The group just used up leaves bits behind at a width change: the top
// bits of the byte holding the last code's top bit are zero from every
// writer (whole bytes after it may hold a writer's stale bytes).
bool skippedBitsSet(const Reader &r) {
  if (r.groupBits != 8 * r.width || r.bitOffset % 8 == 0 || r.bitOffset >= r.groupBits) return false;
  return (r.group[r.bitOffset / 8] >> (r.bitOffset % 8)) != 0;
}

void noteCut(Reader &r, std::int64_t at) {
  if (!r.truncated) r.cutByte = at;
  r.truncated = true;
}

// Starts the next group: applies a width change or a reset, then loads
// `width` bytes.  False at the end of the input.  Sets *kind on skipped
// bits that are not zero.
bool startGroup(Reader &r, int *kind, std::int64_t *kindByte) {
  bool widthChange = !r.clearPending && r.freeEntry > r.maxCode;
  bool cutInCode = !r.clearPending && !widthChange && r.groupBits - r.bitOffset >= 8 &&
                   !bitsAreFiller(r.group, r.bitOffset, r.groupBits);
  bool endsEarly = r.clearPending || (widthChange && !r.stream.blockMode);
  if (endsEarly && r.groupBits > 0 && r.groupBits < 8 * r.width) noteCut(r, r.nextGroupAt);
  if (widthChange && r.stream.blockMode && skippedBitsSet(r)) {
    *kind = DamageSkippedBits;
    *kindByte = r.groupAt + r.bitOffset / 8;
  }
  std::int64_t cutAt = r.groupAt + r.bitOffset / 8;
  if (widthChange) {
    ++r.width;
    r.maxCode = r.width == r.stream.maxBits ? r.maxMaxCode : (std::int32_t{1} << r.width) - 1;
  }
  if (r.clearPending) {
    r.width = 9;
    r.maxCode = 511;
    r.clearPending = false;
  }
  std::memset(r.group, 0, sizeof r.group);
  r.groupAt = r.nextGroupAt;
  int stored = loadBytes(*r.window, r.groupAt, r.width, r.group);
  r.nextGroupAt = r.groupAt + stored;
  r.bitOffset = 0;
  if (stored * 8 < r.width) {
    if (cutInCode) noteCut(r, cutAt);
    else if (stored > 0 && !bitsAreFiller(r.group, 0, 8 * stored)) noteCut(r, r.groupAt);
    r.groupBits = 0;
    r.bitLimit = 0;
    return false;
  }
  r.groupBits = 8 * stored;
  r.bitLimit = r.groupBits - (r.width - 1);
  return true;
}

// Input byte where the next code would start.
std::int64_t nextCodeByte(const Reader &r) {
  if (r.clearPending || r.bitOffset >= r.bitLimit || r.freeEntry > r.maxCode) return r.nextGroupAt;
  return r.groupAt + r.bitOffset / 8;
}

// The next code, or -1 at the end of the input.
std::int32_t readCode(Reader &r, Step &s) {
  if (r.clearPending || r.bitOffset >= r.bitLimit || r.freeEntry > r.maxCode) {
    std::int64_t kindByte = 0;
    if (!startGroup(r, &s.kind, &kindByte)) return -1;
    s.codeByte = kindByte;
  }
  const std::uint8_t *p = r.group + r.bitOffset / 8;
  std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  if (s.kind == DamageNone) s.codeByte = r.groupAt + r.bitOffset / 8;
  std::int32_t code = static_cast<std::int32_t>((bits >> (r.bitOffset % 8)) & ((1u << r.width) - 1));
  r.bitOffset += r.width;
  return code;
}

// Writes the string of `code` (defined), followed by `extra` when it is
// not negative.
void writeString(Reader &r, std::int32_t code, int extra) {
  if (r.output == nullptr) return;
  std::uint8_t *stack = r.stack;
  std::size_t top = kEntries + 1;
  if (extra >= 0) stack[--top] = static_cast<std::uint8_t>(extra);
  while (code >= 256) {
    stack[--top] = r.dict->suffix[code];
    code = r.dict->prefix[code];
  }
  stack[--top] = static_cast<std::uint8_t>(code);
  putBytes(*r.output, stack + top, kEntries + 1 - top);
}

// A clear code: damage when it follows a clear code or comes before the
// dictionary is full.
Step takeClear(Reader &r, Step s) {
  if (r.readOnly) {
    s.event = EventClear;
    return s;
  }
  if (r.afterClear || r.oldCode < 0) {
    s.kind = r.afterClear ? DamageDoubleClear : DamageFirstCode;
    s.event = EventUnusable;
    return s;
  }
  if (s.kind == DamageNone && r.freeEntry < r.maxMaxCode && !lzwTableFullClear(r.freeEntry))
    s.kind = DamageEarlyClear;
  r.clearPending = true;
  r.afterClear = true;
  for (int c = 0; c < 256; ++c) r.dict->child[c] = 0;
  r.freeEntry = 256;
  r.oldCode = -1;
  s.event = EventClear;
  return s;
}

// Decodes one code: writes its string, adds the entry it completes.
Step decodeStep(Reader &r) {
  Step s = {EventCode, DamageNone, r.nextGroupAt};
  std::int32_t code = readCode(r, s);
  if (code < 0) {
    s.event = r.truncated ? EventCut : EventEnd;
    if (r.truncated) s.codeByte = r.cutByte;
    return s;
  }
  if (code == kClearCode && r.stream.blockMode) return takeClear(r, s);
  r.afterClear = false;
  Dict &d = *r.dict;
  if (r.oldCode < 0 && r.resumed) {
    r.resumed = false;
    if (code >= r.freeEntry) {
      s.kind = DamageInvalidCode;
      s.event = EventInvalid;
      return s;
    }
    r.oldCode = code;
    writeString(r, code, -1);
    return s;
  }
  if (r.oldCode < 0) {
    if (code >= 256) {
      s.kind = DamageFirstCode;
      s.event = EventUnusable;
      return s;
    }
    if (r.stream.blockMode) r.freeEntry = 257;
    r.oldCode = code;
    writeString(r, code, -1);
    return s;
  }
  if (code > r.freeEntry) {
    s.kind = DamageInvalidCode;
    s.event = EventInvalid;
    return s;
  }
  bool repeat = code == r.freeEntry;
  std::uint8_t first = d.first[repeat ? r.oldCode : code];
  // A writer sends the longest string its dictionary holds; one 1980s
  // writer sends code 0 again (at times over a thousand times in a row)
  // inside runs of NUL bytes.
  if (s.kind == DamageNone && holdsString(d, r.oldCode, first) &&
      !(d.allNul[r.oldCode] != 0 && first == 0))
    s.kind = DamageRepeatedString;
  bool adding = r.freeEntry < r.maxMaxCode;
  if (adding) {
    defineEntry(d, r.freeEntry, r.oldCode, first);
    ++r.freeEntry;
  }
  if (repeat && !adding)
    writeString(r, r.oldCode, d.first[r.oldCode]);
  else
    writeString(r, code, -1);
  r.oldCode = code;
  return s;
}

// --- The engine ----------------------------------------------------------------

struct RingEntry {
  std::int64_t codeByte;
  std::int64_t outputBefore;
};

struct Piece {
  bool open;
  bool exact;
  std::int64_t inputStart;
  std::int64_t outputStart;
};

struct Engine {
  Dict mainDict;
  Dict trialDict;
  std::uint8_t stack[kEntries + 2];
  Output output;
  Window window;
  RingEntry ring[kRingCodes];
  int ringNext;
  int ringCount;
  const SalvageIo *io;
  SalvageSummary summary;
  Stream stream;
  Reader main;
  Reader trial;
  Piece piece;
  std::int64_t dictStart;  // input byte where the main reader's dictionary began
  std::int64_t fullAt;     // and where it became full, or -1
};

void pushRing(Engine &e, std::int64_t codeByte, std::int64_t outputBefore) {
  e.ring[e.ringNext] = RingEntry{codeByte, outputBefore};
  e.ringNext = (e.ringNext + 1) % kRingCodes;
  if (e.ringCount < kRingCodes) ++e.ringCount;
}

const RingEntry &ringAt(const Engine &e, int k) {  // k = 0: the oldest kept
  return e.ring[(e.ringNext - e.ringCount + k + kRingCodes) % kRingCodes];
}

void openPiece(Engine &e, std::int64_t inputStart, bool exact) {
  e.piece = Piece{true, exact, inputStart, e.output.total};
  e.ringNext = 0;
  e.ringCount = 0;
}

void closePieceAt(Engine &e, std::int64_t inputEnd, std::int64_t outputEnd) {
  Piece &p = e.piece;
  if (!p.open) return;
  p.open = false;
  if (outputEnd <= p.outputStart) return;
  SalvagePiece out = {++e.summary.pieces, p.inputStart, inputEnd < p.inputStart ? p.inputStart : inputEnd,
                      p.outputStart, outputEnd, p.exact ? 1 : 0};
  if (p.exact) e.summary.exactBytes += outputEnd - p.outputStart;
  if (e.io->piece != nullptr) e.io->piece(e.io->user, out);
}

void reportDamage(Engine &e, int kind, std::int64_t inputByte, std::int64_t outputByte,
                  std::int64_t restart, int sameDictionary = 0) {
  ++e.summary.damages;
  if (e.io->damage != nullptr)
    e.io->damage(e.io->user, SalvageDamage{kind, inputByte, outputByte, restart, sameDictionary});
}

void setKeep(Engine &e, std::int64_t from) { e.window.keepFrom = from - kLookBack - 64; }

// A clear code in some slot of the `width`-byte group that ends at `at`.
bool clearBefore(const Window &w, std::int64_t at, int width) {
  std::int64_t groupAt = at - width;
  if (groupAt < 3 || groupAt < w.base || at > w.end) return false;
  const std::uint8_t *g = w.bytes + (groupAt - w.base);
  for (int k = 0; k < 8; ++k) {
    int bit = k * width;
    const std::uint8_t *p = g + bit / 8;
    std::uint32_t bits = p[0] | (std::uint32_t{p[1]} << 8);
    if (bit / 8 + 2 < width) bits |= std::uint32_t{p[2]} << 16;
    if (((bits >> (bit % 8)) & ((1u << width) - 1)) == kClearCode) return true;
  }
  return false;
}

int widestCodes(const Stream &s) { return s.maxBits > 10 ? s.maxBits : 10; }

// A fresh decode from `at` holds: kProbeCodes codes, or all to a clean
// end, without damage.  A code 0 after a string of NUL bytes does not
// count (a run of zero bytes reads so at any offset), though at most
// kProbeLimit codes are read.
bool restartHolds(Engine &e, std::int64_t at) {
  startReader(e.trial, at);
  int counted = 0;
  for (int n = 0; n < kProbeLimit && counted < kProbeCodes; ++n) {
    bool nulRun = e.trial.oldCode >= 0 && e.trialDict.allNul[e.trial.oldCode] != 0;
    Step s = decodeStep(e.trial);
    if (s.event == EventEnd) return counted > 0;
    if (s.kind != DamageNone || (s.event != EventCode && s.event != EventClear)) return false;
    if (!(nulRun && e.trial.oldCode == 0)) ++counted;
  }
  return counted >= kProbeCodes;
}

// The first restart place in [*at, limit), or -1 with *at moved to where
// the search stopped (limit, or the end of the input).
std::int64_t searchRestart(Engine &e, std::int64_t *at, std::int64_t limit) {
  Window &w = e.window;
  for (std::int64_t p = *at; p < limit; ++p) {
    if (p + 4 > w.end) fillTo(w, p + 65536);
    if (p >= w.end) {
      *at = p;
      return -1;
    }
    for (int width = 9; width <= widestCodes(e.stream); ++width) {
      if (clearBefore(w, p, width) && restartHolds(e, p)) {
        *at = p;
        return p;
      }
    }
  }
  *at = limit;
  return -1;
}

// Decodes with the main reader in a suspect piece while its next code
// starts before `until`; false once it can go no further.
bool decodeSuspect(Engine &e, std::int64_t until) {
  while (nextCodeByte(e.main) < until && !e.output.failed) {
    Step s = decodeStep(e.main);
    if (s.event != EventCode && s.event != EventClear) return false;
  }
  return true;
}

// The bytes from input `restart` on in the current piece (which lies
// before the place damage was found): where they begin in the output.
std::int64_t outputFromRing(const Engine &e, std::int64_t restart, std::int64_t otherwise) {
  for (int k = 0; k < e.ringCount; ++k)
    if (ringAt(e, k).codeByte >= restart) return ringAt(e, k).outputBefore;
  return otherwise;
}

// Where the suspect piece before damage found at input byte `at` begins
// (see kDoubtBytes): the codes that start in the few bytes before a run of
// zeros hold some of its bits too.
std::int64_t doubtStart(const Engine &e, std::int64_t at) {
  std::int64_t from = at - kDoubtBytes;
  std::int64_t low = at - kLookBack;
  if (low < e.piece.inputStart) low = e.piece.inputStart;
  if (low < e.window.base) low = e.window.base;
  std::int64_t zeros = 0;
  for (std::int64_t p = (at < e.window.end ? at : e.window.end) - 1; p >= low; --p) {
    zeros = e.window.bytes[p - e.window.base] == 0 ? zeros + 1 : 0;
    if (zeros >= kZeroRun && p - 4 < from) from = p - 4;
  }
  return from;
}

// Ends the exact piece before the codes that start at input byte `from`
// or later (output `outputAt` when none is known) and opens a suspect
// piece there.
void suspectFrom(Engine &e, std::int64_t from, std::int64_t outputAt) {
  if (from < e.piece.inputStart) from = e.piece.inputStart;
  std::int64_t split = outputFromRing(e, from, outputAt);
  closePieceAt(e, from, split);
  e.piece = Piece{true, false, from, split};
}

// The earliest restart place for damage found at input byte `at`.
std::int64_t searchStart(const Engine &e, std::int64_t at) {
  std::int64_t from = at - kLookBack;
  if (from < e.dictStart + 1) from = e.dictStart + 1;
  if (e.ringCount == kRingCodes && from < ringAt(e, 0).codeByte + 1) from = ringAt(e, 0).codeByte + 1;
  if (from < e.window.base + 16) from = e.window.base + 16;
  return from;
}

// The search from `at` on, while the main reader (when `goOn`) goes on
// decoding a suspect piece; the restart place, or -1.
std::int64_t searchAhead(Engine &e, int kind, std::int64_t at, std::int64_t outputAt, bool goOn) {
  suspectFrom(e, doubtStart(e, at), outputAt);
  bool alive = goOn;
  std::int64_t from = at + 1;
  std::int64_t restart = -1;
  while (e.stream.blockMode) {
    std::int64_t front = alive ? nextCodeByte(e.main) : from;
    std::int64_t searchedFrom = from;
    setKeep(e, front < from ? front : from);
    restart = searchRestart(e, &from, (front > from ? front : from) + kAhead);
    if (restart >= 0 || (e.window.ended && from >= e.window.end)) break;
    if (alive) alive = decodeSuspect(e, from - 1024);
    else if (from == searchedFrom) break;  // the window can take no more (never met in use)
  }
  if (alive) decodeSuspect(e, restart >= 0 ? restart : INT64_MAX);
  reportDamage(e, kind, at, outputAt, restart);
  closePieceAt(e, restart >= 0 ? restart : nextCodeByte(e.main), e.output.total);
  return restart;
}

// Puts reader `r` on the code in slot `slot` of the group at input byte
// `groupAt`, with the widths and entries of `like` (whose dictionary is
// full); false when no code lies there.
bool resumeReader(Reader &r, const Reader &like, std::int64_t groupAt, int slot) {
  r.stream = like.stream;
  r.maxMaxCode = like.maxMaxCode;
  r.width = like.width;
  r.maxCode = like.maxCode;
  r.freeEntry = like.freeEntry;
  r.oldCode = -1;
  r.clearPending = false;
  r.afterClear = false;
  r.truncated = false;
  r.resumed = true;
  std::memset(r.group, 0, sizeof r.group);
  r.groupAt = groupAt;
  int stored = loadBytes(*r.window, groupAt, r.width, r.group);
  r.nextGroupAt = groupAt + stored;
  r.groupBits = 8 * stored;
  r.bitLimit = r.groupBits - (r.width - 1);
  r.bitOffset = slot * r.width;
  return r.bitOffset < r.bitLimit;
}

// A decode on the main reader's full dictionary from slot `slot` of the
// group at `groupAt` holds; each code read is taken from *budget, and the
// decode stops when that is spent.
bool resyncHolds(Engine &e, std::int64_t groupAt, int slot, std::int64_t *budget) {
  Reader &t = e.trial;
  t.dict = &e.mainDict;
  t.readOnly = true;
  int counted = 0;
  std::int64_t clearedAt = -1;  // a clear code ends the trial: the place after it
  if (resumeReader(t, e.main, groupAt, slot)) {
    for (int n = 0; n < kProbeLimit + kResyncCodes && counted < kResyncCodes && *budget > 0; ++n) {
      bool nulRun = t.oldCode >= 0 && e.mainDict.allNul[t.oldCode] != 0;
      Step s = decodeStep(t);
      --*budget;
      if (n == 0 && t.oldCode == 0) break;  // zeroed bytes read as code 0 anywhere
      if (s.event == EventEnd && counted >= kProbeCodes) counted = kResyncCodes;
      if (s.event == EventClear && counted >= kProbeCodes) clearedAt = t.nextGroupAt;
      if (s.kind != DamageNone || s.event != EventCode) break;
      if (!(nulRun && t.oldCode == 0)) ++counted;
    }
  }
  t.dict = &e.trialDict;
  t.readOnly = false;
  // Codes of the wrong phase can hold for long with a full dictionary and
  // meet a clear code by chance: the decode after it must hold too.
  if (clearedAt >= 0) return restartHolds(e, clearedAt);
  return counted >= kResyncCodes;
}

// The first place from which decoding resumes with the full dictionary
// for damage found at `at`: its group in *groupAt and slot in *slot.
bool searchResync(Engine &e, std::int64_t at, std::int64_t *groupAt, int *slot) {
  // From the place the damage was found on: a full dictionary finds damage
  // slowly, so a place before it may read codes of the wrong phase for a
  // while and still hold.
  std::int64_t from = at;
  if (from <= e.fullAt) from = e.fullAt + 1;
  if (from < e.window.base + 16) from = e.window.base + 16;
  std::int64_t budget = kResyncBudget;
  for (std::int64_t g = from; g < at + kResyncAhead && budget > 0; ++g) {
    fillTo(e.window, g + 64);
    if (g >= e.window.end) return false;
    for (int k = 0; k < 8; ++k) {
      if (resyncHolds(e, g, k, &budget)) {
        *groupAt = g;
        *slot = k;
        return true;
      }
    }
  }
  return false;
}

// Damage found at `at` in a dictionary that was full well before it:
// decoding resumes where the codes make sense again, with the same
// dictionary.  False when no such place is found.
bool resync(Engine &e, int kind, std::int64_t at, std::int64_t outputAt) {
  if (e.fullAt < 0 || e.fullAt + kFullMargin > at) return false;
  std::int64_t groupAt = 0;
  int slot = 0;
  if (!searchResync(e, at, &groupAt, &slot)) return false;
  suspectFrom(e, doubtStart(e, at), outputAt);
  reportDamage(e, kind, at, outputAt, groupAt, 1);
  // The first codes may still be those of the damage: suspect too.
  resumeReader(e.main, e.main, groupAt, slot);
  decodeSuspect(e, groupAt + kResumeDoubtBytes);
  std::int64_t exactFrom = nextCodeByte(e.main);
  closePieceAt(e, exactFrom, e.output.total);
  if (e.main.freeEntry < e.main.maxMaxCode) {  // a clear code on the way
    e.fullAt = -1;
    e.dictStart = exactFrom;
  }
  openPiece(e, exactFrom, true);
  return true;
}

// Damage found at the code starting in input byte `at` (output
// `outputAt` before it): the piece is closed, a restart searched (going
// on decoding as a suspect piece meanwhile when `goOn`), and the main
// reader started there.  False when nothing follows.
bool recover(Engine &e, int kind, std::int64_t at, std::int64_t outputAt, bool goOn) {
  if (!e.stream.blockMode) {  // no clear codes: what the decoder goes on giving is all there is
    if (resync(e, kind, at, outputAt)) return true;
    searchAhead(e, kind, at, outputAt, goOn);
    return false;
  }
  if (resync(e, kind, at, outputAt)) return true;
  // A restart before `at` first: the search begins a little behind it.
  std::int64_t from = searchStart(e, at);
  std::int64_t restart = searchRestart(e, &from, at + 1);
  if (restart >= 0) {
    suspectFrom(e, restart < at - kDoubtBytes ? restart : at - kDoubtBytes, outputAt);
    reportDamage(e, kind, at, outputAt, restart);
    closePieceAt(e, nextCodeByte(e.main), e.output.total);
  } else {
    restart = searchAhead(e, kind, at, outputAt, goOn);
  }
  if (restart < 0) return false;
  startReader(e.main, restart);
  e.dictStart = restart;
  e.fullAt = -1;
  openPiece(e, restart, true);
  return true;
}

// Decodes the stream from the main reader's place to its end.
void decodeAll(Engine &e) {
  for (;;) {
    if (e.output.failed) return;
    setKeep(e, e.main.groupAt);
    std::int64_t before = e.output.total;
    Step s = decodeStep(e.main);
    if (s.event == EventCode) pushRing(e, s.codeByte, before);
    if (s.event == EventClear) e.fullAt = -1;
    if (s.event == EventClear && s.kind == DamageNone) e.dictStart = e.main.nextGroupAt;
    if (e.fullAt < 0 && e.main.freeEntry >= e.main.maxMaxCode) e.fullAt = s.codeByte;
    if (s.event == EventEnd) {
      closePieceAt(e, e.main.nextGroupAt, e.output.total);
      return;
    }
    if (s.event == EventCut) {
      closePieceAt(e, e.main.nextGroupAt, e.output.total);
      reportDamage(e, DamageTruncated, s.codeByte, e.output.total, -1);
      return;
    }
    if (s.kind == DamageNone) continue;
    bool goOn = s.event == EventCode || s.event == EventClear;
    if (!recover(e, s.kind, s.codeByte, before, goOn)) return;
  }
}

// --- The header ------------------------------------------------------------------

// How many codes a decode from byte 3 with `stream` reads before damage
// (at most `limit`).
int codesWithout(Engine &e, Stream stream, int limit) {
  e.trial.stream = stream;
  startReader(e.trial, 3);
  int n = 0;
  for (; n < limit; ++n) {
    Step s = decodeStep(e.trial);
    if (s.kind != DamageNone || (s.event != EventCode && s.event != EventClear)) break;
  }
  return n;
}

// The width whose decode holds longest (the wider on a tie).
int guessWidth(Engine &e) {
  int best = 16;
  int bestCodes = -1;
  for (int width = 16; width >= 9; --width) {
    int n = codesWithout(e, Stream{width, true}, 140000);
    if (n > bestCodes) {
      best = width;
      bestCodes = n;
    }
  }
  return best;
}

// Reads the header; the stream's width and mode in e.stream.  Returns 1
// when it is whole, 0 when it is damaged but usable, -1 when it is no .Z
// header at all.
int readHeader(Engine &e, bool *widthGuessed) {
  std::uint8_t h[3] = {0, 0, 0};
  int n = loadBytes(e.window, 0, 3, h);
  int magic = (h[0] == 0x1F ? 1 : 0) + (h[1] == 0x9D ? 1 : 0);
  int width = h[2] & 0x1F;
  bool flagsUsable = width >= 8 && width <= 16;
  bool flagsPlain = width >= 9 && (h[2] & 0x60) == 0;  // as every writer sets them
  *widthGuessed = false;
  if (n < 3 || magic == 0 || (h[0] == 0x1F && h[1] == 0x8B)) return -1;  // none, or gzip's
  if (magic == 1 && !(flagsUsable && flagsPlain)) return -1;
  if (flagsUsable) {
    e.stream = Stream{width, (h[2] & 0x80) != 0};
    return magic == 2 ? 1 : 0;
  }
  *widthGuessed = true;
  e.stream = Stream{guessWidth(e), true};
  return 0;
}

Engine *newEngine(const SalvageIo &io) {
  auto *e = static_cast<Engine *>(std::calloc(1, sizeof(Engine)));
  if (e == nullptr) return nullptr;
  e->window.bytes = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(kWindowBytes)));
  if (e->window.bytes == nullptr) {
    std::free(e);
    return nullptr;
  }
  e->io = &io;
  e->window.io = &io;
  e->output.io = &io;
  initLiterals(e->mainDict);
  initLiterals(e->trialDict);
  e->main = Reader{};
  e->main.dict = &e->mainDict;
  e->main.window = &e->window;
  e->main.output = &e->output;
  e->main.stack = e->stack;
  e->trial = Reader{};
  e->trial.dict = &e->trialDict;
  e->trial.window = &e->window;
  e->trial.stack = e->stack;
  return e;
}

int runSalvage(Engine &e) {
  bool guessed = false;
  int header = readHeader(e, &guessed);
  if (header < 0) return e.window.failed ? SalvageReadFailed : SalvageNotCompressed;
  e.main.stream = e.stream;
  e.trial.stream = e.stream;
  if (header == 0) reportDamage(e, SalvageHeaderDamage, 0, 0, 3);
  startReader(e.main, 3);
  e.dictStart = 3;
  e.fullAt = -1;
  openPiece(e, 3, !guessed);
  decodeAll(e);
  flushOutput(e.output);
  if (e.output.failed) return SalvageWriteFailed;
  if (e.window.failed) return SalvageReadFailed;
  return e.summary.damages > 0 ? SalvageDamaged : SalvageWhole;
}

}  // namespace

int salvageStream(const SalvageIo &io, SalvageSummary *summary) {
  Engine *e = newEngine(io);
  if (e == nullptr) return SalvageNoMemory;
  int result = runSalvage(*e);
  e->summary.inputBytes = e->window.end;
  e->summary.outputBytes = e->output.total;
  if (summary != nullptr) *summary = e->summary;
  std::free(e->window.bytes);
  std::free(e);
  return result;
}

const char *salvageDamageText(int kind) {
  if (kind == SalvageHeaderDamage) return "the header is damaged";
  return lzwDamageText(kind);
}

}  // namespace zunpak
