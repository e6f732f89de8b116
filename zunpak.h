// The whole library in one include: the LZW engine of the .Z format, the
// memory services and the fatal-error handler, DOS dates, the text console
// and keyboard, and the language configuration and message files.
// Everything is in namespace zunpak.  A program that only packs and
// restores streams needs just <zunpak/lzw/lzw.h> (and links zunpak::lzw).
#pragma once

#include "lzw/version.h"
#include "lzw/lzw.h"
#include "lzw/stream.h"
#include "lzw/salvage.h"
#include "support/memory.h"
#include "support/fatal.h"
#include "support/dosdate.h"
#include "support/alert.h"
#include "screen/console.h"
#include "screen/output.h"
#include "screen/format.h"
#include "screen/image.h"
#include "screen/keyboard.h"
#include "msg/textutil.h"
#include "msg/tfscan.h"
#include "msg/language.h"
#include "msg/msgfile.h"
#include "msg/msgcurrent.h"
#include "platform/keys.h"
#include "platform/terminal.h"
