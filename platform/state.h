// Putting the state of a run back as a run starts it (for tests). A module
// that keeps state across procedures defines a StateReset beside its
// variables that sets them back; state_reset_all runs them all.
#pragma once

struct StateReset {
    explicit StateReset(void (*reset)());
};
void state_reset_all();
