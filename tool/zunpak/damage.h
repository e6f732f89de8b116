// zunpak's damage commands: -t (test files, write nothing), --salvage
// (recover the pieces of a damaged file) and the damage report after a
// default restore.
#pragma once
#include <cstdio>

// zunpak -t NAME...: tests every file, writes nothing; one line on stderr
// for each file that is not whole; returns the exit status (0 only when
// every file is whole and shows no damage, else 1).
int testFiles(int count, char *const *names);

// zunpak --salvage IN OUT (OUT may be "-" for standard output): returns the
// exit status (1 when anything was damaged).  The caller has already
// checked the names and the output protection.
int salvageFile(const char *inName, const char *outName);

// After a default restore whose stream was otherwise accepted: when the
// decoder found damage, prints the damage message naming the input byte
// and output byte near which it was found, and returns true (the caller
// then exits 1); else false.
bool reportDamage(const char *inName);

// Asks the memory services for large pages for the decoder's tables unless
// `input` is a regular file of less than 16 KB.  A stream that fills its
// dictionary touches all of its tables, which takes hundreds of small
// pages and two large ones: from some 16 KB of input on, large pages
// decode faster (half the time at 80 KB).  A smaller stream touches few
// pages, and a large one is resident whole once touched.
void choosePagesFor(std::FILE *input);
