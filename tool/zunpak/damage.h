// zunpak's work on damaged files: testing files without writing anything
// (-t), salvaging what a damaged stream still holds (--salvage), and the
// damage message after a default restore.
#pragma once

// zunpak -t NAME...: tests every file, writes nothing; one line on stderr for each file that is not whole; returns the exit status (0 only when every file is whole and shows no damage, else 1).
int testFiles(int count, char *const *names);
// zunpak --salvage IN OUT (OUT may be "-" for standard output): returns the exit status (1 when anything was damaged). The caller has already checked the names and the output protection.
int salvageFile(const char *inName, const char *outName);
// After a default restore whose stream was otherwise accepted: when the decoder found damage, prints the damage message and returns true (the caller then exits 1); else false.
bool reportDamage(const char *inName);
