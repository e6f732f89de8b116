#include "msg/msgcurrent.h"

#include <cstdio>
#include <cstring>

#include "msg/msgfile.h"

namespace zunpak {

MessageFile *currentMessageFile = nullptr;

namespace {

const int kHistorySize = 10;
const int kPositionSize = 30;

MessageFile *history[kHistorySize] = {};
char positionText[kPositionSize] = {};

}  // namespace

void selectMessageFile(MessageFile *file) {
  std::memmove(&history[1], &history[0], (kHistorySize - 1) * sizeof history[0]);
  history[0] = file;
  currentMessageFile = file;
  file->lastMessage = -1;
}

// Entry 9 keeps its value, so it then stands in places 8 and 9.
void restorePreviousMessageFile() {
  std::memmove(&history[0], &history[1], (kHistorySize - 1) * sizeof history[0]);
  currentMessageFile = history[0];
}

void forgetMessageFile(const MessageFile *file) {
  if (file == nullptr) return;
  for (MessageFile *&entry : history) {
    if (entry == file) entry = nullptr;
  }
  if (currentMessageFile == file) currentMessageFile = nullptr;
}

// snprintf cuts a long name at the end of the area and always ends it with
// a NUL.
const char *messagePositionText() {
  const MessageFile *file = currentMessageFile;
  if (file != nullptr && file->fileName != nullptr) {
    std::snprintf(positionText, sizeof positionText, "MSG:%s/%d", file->fileName,
                  static_cast<int>(file->lastMessage));
  }
  return positionText;
}

}  // namespace zunpak
