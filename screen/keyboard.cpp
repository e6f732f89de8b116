#include "screen/keyboard.h"

#include "platform/keys.h"
#include "platform/ports.h"
#include "platform/terminal.h"

namespace zunpak {

namespace {

std::uint8_t heldScanCode = 0;
std::uint8_t scanCodeHeld = 0;
std::uint8_t lastScan = 0;

// The BIOS's wait for a key, with the screen shown as it stands.  The
// keyboard is looked at first, so that a terminal is already in raw mode
// (no echo, no line editing) when the screen asks for the key.
std::uint16_t waitForKey() {
  biosKeyWaiting();
  terminalRefresh();
  return biosReadKey();
}

}  // namespace

std::uint16_t keyPending() {
  if (scanCodeHeld != 0) return 1;
  return biosKeyWaiting() != 0 ? 1 : 0;
}

std::uint16_t nextKeyCode() {
  if (scanCodeHeld != 0) {
    scanCodeHeld = 0;
    lastScan = heldScanCode;
    return heldScanCode;
  }
  std::uint16_t key = waitForKey();
  auto character = static_cast<std::uint8_t>(key & 0xFF);
  auto scan = static_cast<std::uint8_t>(key >> 8);
  if (character == 0) {
    heldScanCode = scan;
    scanCodeHeld = 1;
  }
  lastScan = scan;
  return character;
}

std::uint16_t lastScanCode() { return lastScan; }

std::uint16_t readKey() {
  std::uint16_t key = waitForKey();
  lastScan = static_cast<std::uint8_t>(key >> 8);
  if ((key & 0xFF) != 0) return key & 0xFF;
  return key & 0xFF00;
}

void disableInterrupts() { cpuDisableInterrupts(); }

void enableInterrupts() { cpuEnableInterrupts(); }

}  // namespace zunpak
