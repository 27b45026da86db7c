#include "app/globals.h"

#include <vector>

#include "platform/uart.h"

WINDOW *mosn, *scr, *help, *proc, *scrdir, *scrlist;
WINDOW *rabchpu, *upprog;
int16_t scrd;

int16_t inte[3] = {0, 7, 5};

int16_t port, nport, gdan;
int32_t razch;

namespace {

std::vector<void (*)()> &resets() {
    static std::vector<void (*)()> all; // made at its first use, so any static StateReset finds it
    return all;
}

const StateReset reset_globals([] {
    mosn = scr = help = proc = scrdir = scrlist = nullptr;
    rabchpu = upprog = nullptr;
    scrd = 0;
    inte[0] = 0, inte[1] = 7, inte[2] = 5;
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
