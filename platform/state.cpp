#include "platform/state.h"

#include <vector>

namespace {

std::vector<void (*)()> &resets() {
    static std::vector<void (*)()> all; // made at its first use, so any static StateReset finds it
    return all;
}

} // namespace

StateReset::StateReset(void (*reset)()) {
    resets().push_back(reset);
}

void state_reset_all() {
    for (void (*reset)() : resets())
        reset();
}
