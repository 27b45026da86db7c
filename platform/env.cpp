// The installed backend and the key queue shared by both key readers.
#include "platform/env.h"

#include <cstdlib>
#include <deque>

namespace {
Env *current;
void (*pause_hook)(int ms);
std::deque<KeyEvent> queue;
} // namespace

int64_t Env::clock_us() {
    return monotonic_us();
}

void Env::pause_ticking(int ms, int, const std::function<void(int)> &) {
    pause(ms);
}

void Env::sleep_until_us(int64_t t) {
    monotonic_sleep_until(t);
}

int64_t clock_us() {
    // The fallback lets time be read before a backend is installed, where env() would abort.
    return current ? current->clock_us() : monotonic_us();
}

void sleep_until_us(int64_t t) {
    if (current)
        current->sleep_until_us(t);
    else
        monotonic_sleep_until(t);
}

namespace {
const WaitLine *installed_line = nullptr;
} // namespace

void wait_line_install(const WaitLine *line) {
    installed_line = line;
}

const WaitLine *wait_line() {
    return installed_line;
}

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
    // Keys already queued need no poll, and so no backend either.
    if (queue.empty()) env().poll_keys();
    return !queue.empty();
}

KeyEvent key_read() {
    // Polls before waiting, so that keys already typed are taken without blocking. The loop
    // repeats because a wait may return with the queue still empty.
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
    // A set hook replaces the backend's pause entirely; it must pause through env(), since calling
    // delay would lead back here.
    if (pause_hook)
        pause_hook(ms);
    else
        env().pause(ms);
}

void delay_hook(void (*hook)(int ms)) {
    pause_hook = hook;
}
