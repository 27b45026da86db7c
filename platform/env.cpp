// The installed backend and the key queue shared by both key readers.
#include "platform/env.h"

#include <cstdlib>
#include <deque>

namespace {
Env *current;
std::deque<KeyEvent> queue;
} // namespace

void env_install(Env *e) {
    current = e;
}

Env &env() {
    if (!current) std::abort(); // a procedure ran before main chose its machine
    return *current;
}

void key_push(KeyEvent k) {
    queue.push_back(k);
}
bool key_queued() {
    return !queue.empty();
}

bool key_waiting() {
    if (queue.empty()) env().poll_keys();
    return !queue.empty();
}

KeyEvent key_read() {
    while (queue.empty()) {
        env().poll_keys();
        if (queue.empty()) env().wait(WAIT_KEY, -1);
    }
    KeyEvent k = queue.front();
    queue.pop_front();
    return k;
}

void key_clear() {
    queue.clear();
}

void delay(int ms) {
    env().pause(ms);
}
