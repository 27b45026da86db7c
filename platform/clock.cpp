/*
 * Gives monotonic readings, a sleep and the time of day from the host's clocks; the sleep takes
 * its target in the same steady-clock microseconds that the readings return.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

#include "platform/state.h"

namespace {

using Steady = std::chrono::steady_clock;

std::function<int64_t()> wall_clock;
const StateReset reset_wall([] { wall_clock = nullptr; });

} // namespace

int64_t monotonic_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(Steady::now().time_since_epoch()).count();
}

long monotonic_ms() {
    // Integer division drops the rest: 1999 us reads as 1 ms.
    return static_cast<long>(monotonic_us() / 1000);
}

void monotonic_sleep_until(int64_t t) {
    std::this_thread::sleep_until(Steady::time_point(std::chrono::microseconds(t)));
}

int64_t wall_ms() {
    if (wall_clock) return wall_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void wall_clock_set(std::function<int64_t()> unix_ms) {
    wall_clock = std::move(unix_ms);
}
