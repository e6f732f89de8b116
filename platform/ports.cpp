#include "platform/ports.h"

#include "platform/terminal.h"

namespace zunpak {

namespace {

constexpr std::uint16_t SpeakerPort = 0x61;
constexpr std::uint16_t Timer2Port = 0x42;
constexpr std::uint16_t TimerModePort = 0x43;
constexpr std::uint8_t SpeakerBits = 0x03;  // timer 2 gate, speaker data

// Amount channel 2 counts down between two readings: the simulated machine
// reads the counter about every 128 timer clocks.
constexpr std::uint32_t CountPerReading = 128;

std::uint8_t speakerPort = 0;
std::uint32_t soundings = 0;
bool interruptsOn = true;

std::uint16_t reload = 0;
std::uint32_t count = 0x10000;
bool writeHighNext = false;
std::uint8_t writtenLow = 0;
bool readHighNext = false;
std::uint16_t latchedCount = 0;
std::uint32_t countReads = 0;

std::uint32_t period() {
  return reload == 0 ? 0x10000 : reload;
}

// One reading of the counter: it has run on since the previous one while
// its gate is open, reloading when it reaches the end of its count.
void advanceCounter() {
  if ((speakerPort & 0x01) != 0) {
    if (count > CountPerReading) {
      count -= CountPerReading;
    } else {
      count = period() - (CountPerReading - count) % period();
    }
    if (count == 0) count = period();
  }
  latchedCount = static_cast<std::uint16_t>(count & 0xFFFF);
}

std::uint8_t readTimer2() {
  ++countReads;
  if (!readHighNext) {
    advanceCounter();
    readHighNext = true;
    return static_cast<std::uint8_t>(latchedCount & 0xFF);
  }
  readHighNext = false;
  return static_cast<std::uint8_t>(latchedCount >> 8);
}

void writeTimer2(std::uint8_t value) {
  if (!writeHighNext) {
    writtenLow = value;
    writeHighNext = true;
    return;
  }
  writeHighNext = false;
  reload = static_cast<std::uint16_t>(writtenLow | (value << 8));
  count = period();
}

void writeSpeaker(std::uint8_t value) {
  bool wasOn = (speakerPort & SpeakerBits) == SpeakerBits;
  speakerPort = value;
  if (!wasOn && (value & SpeakerBits) == SpeakerBits) {
    ++soundings;
    terminalBell();
  }
}

}  // namespace

std::uint8_t portRead(std::uint16_t port) {
  if (port == SpeakerPort) return speakerPort;
  if (port == Timer2Port) return readTimer2();
  return 0xFF;
}

void portWrite(std::uint16_t port, std::uint8_t value) {
  if (port == SpeakerPort) {
    writeSpeaker(value);
  } else if (port == Timer2Port) {
    writeTimer2(value);
  } else if (port == TimerModePort) {
    // A new mode for channel 2 restarts its byte sequence.
    if ((value >> 6) == 2) writeHighNext = readHighNext = false;
  }
}

void cpuDisableInterrupts() {
  interruptsOn = false;
}

void cpuEnableInterrupts() {
  interruptsOn = true;
}

bool cpuInterruptsEnabled() {
  return interruptsOn;
}

std::uint32_t speakerSoundings() {
  return soundings;
}

bool speakerSounding() {
  return (speakerPort & SpeakerBits) == SpeakerBits;
}

std::uint16_t timer2Reload() {
  return reload;
}

std::uint32_t timer2ReadCount() {
  return countReads;
}

}  // namespace zunpak
