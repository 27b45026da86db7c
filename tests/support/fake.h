// The fake machine for tests: scripted keys (each optionally held back until a
// condition holds), a scripted controller line, a virtual clock that records
// every pause, and a counted bell. A blocking wait that nothing can ever end
// throws ScriptEnded, so a test that runs out of script fails instead of hanging.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env.h"
#include "port/line.h"

struct ScriptEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys as the keyboard service gives them.
constexpr KeyEvent K_UP{0, 72}, K_DOWN{0, 80}, K_LEFT{0, 75}, K_RIGHT{0, 77}, K_HOME{0, 71},
    K_END{0, 79}, K_PGUP{0, 73}, K_PGDN{0, 81}, K_INS{0, 82}, K_DEL{0, 83}, K_F1{0, 59},
    K_F2{0, 60}, K_ENTER{13, 28}, K_ESC{27, 1}, K_BS{8, 14}, K_TAB{9, 15}, K_SPACE{32, 57};
// A key with a character (code page 866 code).
inline KeyEvent kc(int ch) {
    return KeyEvent{static_cast<uint8_t>(ch), 0};
}

struct FakeEnv : Env {
    struct Scripted {
        KeyEvent key;
        std::function<bool()> when; // null: available at once
    };
    std::deque<Scripted> script;
    std::vector<int> pauses; // every pause, in order
    long now_ms = 0;         // virtual time: the sum of pauses and timed waits
    int now_us = 0;          // and the microseconds past now_ms that the line's time adds
    int bells = 0;
    int waits = 0;                     // blocking waits entered
    std::function<void(int)> on_pause; // called after each pause is recorded
    // Called wherever a terminal would show the screen: at each wait, at the
    // start of each pause and after each of its ticks, at each flush.
    std::function<void()> on_show;
    int fd_wait_limit_ms = 20000; // a real line fd is polled this long at most

    FakeEnv();  // installs itself
    ~FakeEnv(); // uninstalls itself and drops queued keys

    // Queue keys; UTF-8 text becomes one character key per character (code page 866).
    void keys(std::initializer_list<KeyEvent> ks);
    void type(const std::string &utf8);
    // The next key is held back until the keys before it are taken and when()
    // holds; when() runs on the state those keys left.
    void key_when(KeyEvent k, std::function<bool()> when);

    void poll_keys() override;
    int wait(int what, int timeout_ms) override;
    void pause(int ms) override;
    // One pause, recorded as pause(ms) records it; virtual time runs on by
    // every_ms before each tick.
    void pause_ticking(int ms, int every_ms, const std::function<void(int)> &tick) override;
    void bell() override { bells++; }
    std::function<void()> on_flush; // called at each flush of the screen
    void flush() override {
        if (on_flush) on_flush();
        if (on_show) on_show();
    }
    // Virtual time: a byte's time on the line passes at once.
    int64_t clock_us() override { return int64_t{now_ms} * 1000 + now_us; }
    void sleep_until_us(int64_t t) override;
};

// A controller that answers from a script. Each step waits until the bytes sent
// since the previous step end with `expect`, then queues `reply` for the PC.
// A step with an empty expect fires at once (after the previous one).
struct ScriptLine : Line {
    struct Step {
        std::string expect;
        std::string reply;
    };
    std::deque<uint8_t> rx; // bytes the PC has yet to read
    std::string tx;         // every byte the PC sent
    std::size_t taken = 0;  // bytes the PC has read
    std::deque<Step> steps;
    std::size_t mark = 0;                              // tx position where the current step began
    std::function<void(ScriptLine &, uint8_t)> on_put; // extra hook after each sent byte

    void feed(const std::string &bytes);
    void step(const std::string &expect, const std::string &reply);
    bool ready() override { return !rx.empty(); }
    int get() override;
    void put(uint8_t b) override;

  private:
    void fire();
};

// From now on appends every byte line sends and every pause of env to *rec, in
// order: a byte as it is, a pause as "<ms>". The hooks set before stay called.
void record_sends(FakeEnv &env, ScriptLine &line, std::string *rec);
// rec with every "<from>" made "<to>".
std::string with_pause(const std::string &rec, int from, int to);

// Text of screen cells col..col+len-1 on a row, as UTF-8.
std::string screen_text(int col, int row, int len);
// The bytes of a string as hex pairs, for readable failures.
std::string hex(const std::string &bytes);
