/*
 * Keeps one shared refusal text, replaced by each set_refusal and emptied by StateReset.
 */
#include "link/outcome.h"

#include "platform/state.h"

namespace {
std::string refusal;
const StateReset reset_refusal([] { refusal.clear(); });
} // namespace

const std::string &last_refusal() {
    return refusal;
}

void set_refusal(const std::string &words) {
    refusal = words;
}
