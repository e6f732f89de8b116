// The PC's I/O ports as far as this system uses them, and the processor's
// interrupt switch: port 0x61 (bit 0 gates timer channel 2, bit 1 drives the
// speaker from it), the timer's channel 2 data port 0x42 (reload value
// written low byte first; reads give the running count, low byte first) and
// its mode port 0x43.  Channel 2 runs as a square-wave counter that counts
// down by a fixed step on every read and reloads at the end of its count,
// so that a loop waiting for reloads makes progress and ends.  Switching the
// speaker on rings the terminal's bell once.  Other ports read as 0xFF and
// ignore writes.
#pragma once
#include <cstdint>

namespace zunpak {

std::uint8_t portRead(std::uint16_t port);
void portWrite(std::uint16_t port, std::uint8_t value);

// The processor's interrupt-disable and interrupt-enable instructions.
void cpuDisableInterrupts();
void cpuEnableInterrupts();
bool cpuInterruptsEnabled();

// --- Test seam ------------------------------------------------------------

// Times the speaker has been switched on (port 0x61 bits 0 and 1 both set
// after not both being set), and whether it is sounding now.
std::uint32_t speakerSoundings();
bool speakerSounding();

// The last complete reload value written to channel 2, and the number of
// count bytes read from port 0x42 so far.
std::uint16_t timer2Reload();
std::uint32_t timer2ReadCount();

}  // namespace zunpak
