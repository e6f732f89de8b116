// The current message file: the one that messages are located and read
// from, a history of the ten files current most recently (entry 0 is the
// current one), and the position text naming the current file and the
// message last read from it, which the fatal-error handler adds to its log.
#pragma once

namespace zunpak {

struct MessageFile;

// The file reads work on, or none.
extern MessageFile *currentMessageFile;

// Makes `file` current, remembering the previous one; its lastMessage
// becomes -1.
void selectMessageFile(MessageFile *file);

// Makes the previously current file current again.  Called more often than
// files were made current, it repeats the oldest entry (none until ten files
// have been made current).
void restorePreviousMessageFile();

// Drops every reference to `file` from the history and the current file, so
// that a released record is never looked at again.
void forgetMessageFile(const MessageFile *file);

// "MSG:name/number" for the current file, cut to 29 characters; while there
// is no current file with a name, whatever was formatted last (empty at
// first).
const char *messagePositionText();

}  // namespace zunpak
