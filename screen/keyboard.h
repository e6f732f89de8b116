// Keyboard input through the BIOS keyboard service.  readKey folds an
// extended key into one value (scan code x 256); nextKeyCode delivers it as
// two codes, 0 and then the scan code.  keyPending tests for a key without
// waiting, lastScanCode gives the scan code of the last key delivered, and
// two switches mask and unmask the processor's interrupts.  Before every
// wait for a key the terminal is brought up to date.
#pragma once
#include <cstdint>

namespace zunpak {

// 1 when a code can be read without waiting (a held scan code, or a key in
// the BIOS buffer), else 0; removes nothing.
std::uint16_t keyPending();

// The next code of the two-stage key stream (0-255); waits for a key when
// no scan code is held.
std::uint16_t nextKeyCode();

// Scan code of the last key delivered by nextKeyCode or readKey (0-255).
std::uint16_t lastScanCode();

// Waits for a key: its character code (1-255), or for an extended key its
// scan code x 256.  Leaves a scan code held by nextKeyCode alone.
std::uint16_t readKey();

void disableInterrupts();
void enableInterrupts();

}  // namespace zunpak
