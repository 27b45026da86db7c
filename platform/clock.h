// The program's clocks, one interface for all of them:
// - clock_us, the machine's clock: the installed backend's (virtual under the
//   tests, so that no fixed pause slows them), for the procedures' pauses, the
//   line's time and every duration the program measures or records;
// - monotonic_us/ms, the host's monotonic clock in real time whatever the
//   backend: for limits the host sets (a name look-up, an escape sequence of
//   the terminal), the trace's times and the pace of the screen's refresh;
// - wall_ms, the time of day, for the stamps of the journal and the trace.
#pragma once

#include <cstdint>
#include <functional>

// The installed backend's clock and sleep (platform/env.h); the monotonic
// clock and a plain sleep while none is installed.
int64_t clock_us();
void sleep_until_us(int64_t t);

// Microseconds and milliseconds of the host's monotonic clock, any origin.
int64_t monotonic_us();
long monotonic_ms();
// Sleeps until monotonic_us() has reached t, on through signals.
void monotonic_sleep_until(int64_t t);

// Milliseconds since 1970; wall_clock_set replaces the clock (null: the real one).
int64_t wall_ms();
void wall_clock_set(std::function<int64_t()> unix_ms);
