// Fatal-error handler: the end of every condition the program cannot
// continue from.  fatalStop (a printf-style message) and outOfMemoryStop
// open the red alert box from the centre of the screen, print the date,
// time and message in it, append the same to CATASTRO.TXT in the current
// directory (a DOS text file: lines end in CR LF), and then resume at the
// host's recovery point (with 70 after fatalStop, 49 after
// outOfMemoryStop) or end the program with exit status 90.  Any later
// fatal entry - during a report or after a recovery - prints a plea to
// reboot in the alert window and ends the program with exit status 80.
// Neither entry returns to its caller.  When standard error does not show
// the screen, the alert's lines are also written to it as plain lines.
// A report takes nothing from the heap (it may be under way because the
// heap is exhausted): the screen, the terminal, the log and the plain lines
// all work in fixed storage; a message is cut at about 2,000 characters.
//
// The values of a message (and the texts of the context line) never act
// as control characters: on the screen, in the log and in the plain lines
// a byte below 0x20, or 0x7F, of a value is written in caret form - '^'
// and the character 0x40 above it: ^M carriage return, ^J line feed, ^I
// tab, ^[ escape, ^G bell, and "^?" for 0x7F - so a value can never start
// a line of the log or move the text in the box.  (A '^' of a value stays
// as it is.)  The format's own line breaks, and the record's CR LF, stay.
#pragma once
#include <csetjmp>
#include <cstdint>

namespace zunpak {

// Reports the message formatted from `format` and the values (on the
// screen by screenPrintf, in the log by the standard library's formatted
// output, so the two differ where their format languages differ), adds
// the context line, runs the log hook, and stops (or resumes with 70).
[[noreturn]] void fatalStop(const char *format, ...);

// The heap is exhausted: reports without context line or log hook, waits
// for a key, and stops (or resumes with 49).
[[noreturn]] void outOfMemoryStop();

// The first field of the log's context line: in this library always "".
const char *fatalContextText();

// Fatal entries so far; never lowered.
extern std::int16_t fatalDepth;

// Nonzero (at start): fatalStop writes the context line and runs the log
// hook.  outOfMemoryStop sets it to 0 for good.
extern std::int16_t fatalContextEnabled;

// Run with "CATASTRO.TXT" once a fatalStop report is logged; the host may
// point it at a routine of its own.  At start, a routine that does nothing.
using FatalLogHook = void (*)(const char *logName);
extern FatalLogHook fatalLogHook;

// Where the last report's output ended; a nested entry prints there.
extern std::int16_t fatalCursorColumn;
extern std::int16_t fatalCursorRow;

// --- The recovery point -----------------------------------------------------
//
// A host registers a recovery point with FATAL_RECOVERY_POINT(), which
// marks the point registered and saves the execution context with setjmp
// in fatalRecoveryPoint.  It yields 0 when registering; a fatal stop
// later jumps back with std::longjmp, and it then yields 49 (out of
// memory) or 70 (fatalStop):
//
//     switch (FATAL_RECOVERY_POINT()) {
//       case 0:  break;                       // registered: go on working
//       case 49: ... out of memory ...
//       case 70: ... fatalStop ...
//     }
//
// (Strictly portable code may write fatalRegisterRecoveryPoint(); and then
// switch (setjmp(fatalRecoveryPoint)) - the same thing.)
//
// Rules, as for any setjmp/longjmp:
// - The function that registered must still be running when a stop jumps:
//   call fatalForgetRecoveryPoint() before it returns.
// - The jump unwinds nothing: destructors of the frames between the stop and
//   the recovery point do not run, blocks they own are not released and
//   files they opened stay open.  Code reachable from a fatal stop under a
//   recovery point must not rely on destructors (this library has none).
// - Local variables of the registering function that change after the
//   registration must be volatile to be trusted after the jump.
// - On resumption the screen still shows the alert box, the window is the
//   alert's (one restoreWindow returns to the one before), the attribute is
//   the alert's and the cursor shape is the underline; fatalDepth stays
//   raised, so any further fatal entry ends the program with status 80.

extern std::jmp_buf fatalRecoveryPoint;
extern std::int16_t fatalRecoveryRegistered;

void fatalRegisterRecoveryPoint();
void fatalForgetRecoveryPoint();

#define FATAL_RECOVERY_POINT() \
  (::zunpak::fatalRegisterRecoveryPoint(), setjmp(::zunpak::fatalRecoveryPoint))

}  // namespace zunpak
