// The checks "zmsg show" and "zmsg list" make before a message file goes to
// the library: the file is found where the library will look for it (the
// MCVPATH folder), and its trailer, language list, pointer array and
// length table lie inside it and agree, so that a missing file or one that
// is no message file is reported as the user's mistake and not as a fatal
// stop.  The layout found is kept for the command's own use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MessageFileLayout {
  std::string path;                                // as the library opens it
  std::vector<std::string> languages;              // file language 0 first
  std::int32_t messageTotal = 0;
  std::vector<std::vector<std::uint32_t>> lengths;  // [message][file language]
};

// The path under which the library opens `name`: joined to the MCVPATH
// folder unless it names a drive or a folder of its own ('\').  Empty when
// the joined path is longer than the library takes.
std::string messageFilePath(const char *name);

// Reads and checks the file `name` is found under.  False with `error` set
// ("cannot open ...", "... is not a message file: ...") when it cannot be
// used.
bool inspectMessageFile(const char *name, MessageFileLayout &layout, std::string &error);

// True when message `number` has a text in at least one language.
bool messageHasText(const MessageFileLayout &layout, std::int32_t number);
