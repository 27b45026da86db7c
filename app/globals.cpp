#include "app/globals.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "platform/uart.h"

WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
WINDOW *rabchpu, *upprog;
int16_t scrd;

int16_t inte[5] = {0, 7, 5, 0, 0};

int16_t port, nport, gdan;
int32_t razch;

namespace {

std::vector<void (*)()> &resets() {
    static std::vector<void (*)()> all; // made at its first use, so any static StateReset finds it
    return all;
}

// The configuration's start values, whatever they and their number are.
const auto inte_at_start = std::to_array(inte);

const StateReset reset_globals([] {
    mosn = scr = help = proc = scrdir = scrlist = nullptr;
    rabchpu = upprog = nullptr;
    scrd = 0;
    std::copy(inte_at_start.begin(), inte_at_start.end(), std::begin(inte));
    port = nport = gdan = 0;
    razch = 0;
});

} // namespace

StateReset::StateReset(void (*reset)()) {
    resets().push_back(reset);
}

void app_state_reset() {
    window_reset();
    uart_close_all();
    for (void (*reset)() : resets())
        reset();
}
