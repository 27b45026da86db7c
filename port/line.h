// One serial line as the UART registers see it. The real backend is a tty
// (port/serial.h); tests plug in a scripted line or a pseudo-terminal.
#pragma once

#include <cstdint>

struct Line {
    virtual ~Line() = default;
    virtual bool ready() = 0;                      // a received byte is waiting; never blocks
    virtual int get() = 0;                         // takes that byte (0..255); -1 when none
    virtual void put(uint8_t b) = 0;               // sends one byte
    virtual void drain() {}                        // returns when the sent bytes have left
    virtual int fd() const { return -1; }          // for poll(); -1 when there is none
    virtual bool hung_up() const { return false; } // the far end is gone for good
};
