/*
 * Supplies the program's keys, time and serial bytes from a test's script. While a FakeEnv is
 * installed, a wait queues the scripted keys that are due, looks at the active line, and moves the
 * virtual clock forward when neither has anything; a wait that nothing can end throws ScriptEnded.
 * A ScriptLine collects what the program sends and queues a reply once the awaited bytes have gone
 * out. The other helpers turn sent bytes, pauses and screen cells into text to compare.
 */
#include "fake.h"

// The tests and fuzz targets rely on the code's asserts being on.
#ifdef NDEBUG
#error "tests are built with NDEBUG: configure with NCLNK_ASSERT=ON"
#endif

#include <poll.h>

#include "platform/cp866.h"
#include "platform/video.h"
#include "port/uart.h"

FakeEnv::FakeEnv() {
    // Keys left in the queue by an earlier test would otherwise be read as this one's.
    key_clear();
    env_install(this);
}

FakeEnv::~FakeEnv() {
    key_clear();
    env_install(nullptr);
}

void FakeEnv::keys(std::initializer_list<KeyEvent> ks) {
    for (KeyEvent k : ks)
        script.push_back({k, nullptr});
}

void FakeEnv::type(const std::string &utf8) {
    // One key per code page 866 byte: Д is two bytes in UTF-8 but the single key 0x84 here.
    for (char c : cp866::from_utf8(utf8))
        script.push_back({kc(static_cast<uint8_t>(c)), nullptr});
}

void FakeEnv::key_when(KeyEvent k, std::function<bool()> when) {
    script.push_back({k, std::move(when)});
}

// Only the front of the script is looked at, so a key whose condition does not hold yet also keeps
// back those after it.
void FakeEnv::poll_keys() {
    // A held-back key is looked at only once the program has taken every key
    // before it, so its condition sees the state those keys left.
    while (!script.empty() && (!script.front().when || (!key_queued() && script.front().when()))) {
        key_push(script.front().key);
        script.pop_front();
    }
}

int FakeEnv::wait(int what, int timeout_ms) {
    waits++;
    if (on_show) on_show();
    // Fixed once, so that the steps made for a lost line use up the same timeout. With a timeout
    // of 2500 and a retry due every 1000 ms, two retries pass and the last 500 ms are waited out
    // below.
    long until = timeout_ms >= 0 ? now_ms + timeout_ms : -1;
    for (int retries = 0;; retries++) {
        if (uart_watch(now_ms)) return 0;
        int ready = 0;
        if (what & WAIT_KEY) {
            poll_keys();
            if (key_queued()) ready |= WAIT_KEY;
        }
        Line *line = uart_active();
        if ((what & WAIT_LINE) && line && line->ready()) ready |= WAIT_LINE;
        if (ready) return ready;
        // A lost line is tried again once a virtual second; a line that
        // never comes back ends the test after a virtual day.
        long due = uart_watch_due(now_ms);
        if (due >= 0 && (until < 0 || now_ms + due <= until)) {
            if (retries > 86400) throw ScriptEnded("the lost line never came back");
            now_ms += due;
            continue;
        }
        if (until >= 0) timeout_ms = static_cast<int>(until - now_ms);
        if ((what & WAIT_LINE) && line && line->fd() >= 0) {
            // A real line (a pseudo-terminal in the test): give it real time.
            int limit =
                timeout_ms >= 0 && timeout_ms < fd_wait_limit_ms ? timeout_ms : fd_wait_limit_ms;
            // Real time is spent only here, at most fd_wait_limit_ms per poll. The virtual clock
            // stays put when bytes arrive and moves by the whole remaining timeout when none do.
            pollfd p{line->fd(), POLLIN, 0};
            int r = poll(&p, 1, limit);
            if (r > 0 && (p.revents & POLLIN)) continue;
            if (timeout_ms >= 0) {
                now_ms += timeout_ms;
                return 0;
            }
            if (r == 0)
                throw ScriptEnded("the line stayed silent while nothing else could end the wait");
            // Hung up: only a key could end the wait now.
            poll_keys();
            if (key_queued() && (what & WAIT_KEY)) return WAIT_KEY;
            throw ScriptEnded("the line hung up while nothing else could end the wait");
        }
        if (timeout_ms >= 0) {
            now_ms += timeout_ms;
            return 0;
        }
        throw ScriptEnded("a wait for " + std::string(what & WAIT_KEY ? "a key " : "") +
                          std::string(what & WAIT_LINE ? "a line byte " : "") +
                          "that the script never supplies");
    }
}

void FakeEnv::sleep_until_us(int64_t t) {
    // A time already reached leaves the clock alone, so it does not run backwards.
    if (t <= clock_us()) return;
    // The clock is kept in two parts: 1234567 us becomes 1234 ms and 567 us.
    now_ms = static_cast<long>(t / 1000);
    now_us = static_cast<int>(t % 1000);
}

void FakeEnv::pause(int ms) {
    pause_ticking(ms, 0, nullptr);
}

void FakeEnv::pause_ticking(int ms, int every_ms, const std::function<void(int)> &tick) {
    pauses.push_back(ms);
    if (on_show) on_show();
    const long end = now_ms + ms;
    // Ticks fall strictly before the end and are given the time left: 1000 ms with a tick every
    // 300 calls tick with 700, 400 and 100.
    if (tick && every_ms > 0)
        for (long t = now_ms + every_ms; t < end; t += every_ms) {
            now_ms = t;
            tick(static_cast<int>(end - t));
            if (on_show) on_show();
        }
    now_ms = end;
    if (on_pause) on_pause(ms);
    uart_watch(now_ms); // a loss or a return within the pause
}

void ScriptLine::feed(const std::string &bytes) {
    for (char c : bytes)
        rx.push_back(static_cast<uint8_t>(c));
}

void ScriptLine::step(const std::string &expect, const std::string &reply) {
    steps.push_back({expect, reply});
    // A step with nothing to expect replies at once if it is first in the queue.
    fire();
}

int ScriptLine::get() {
    if (rx.empty()) return -1;
    int b = rx.front();
    rx.pop_front();
    taken++;
    return b;
}

void ScriptLine::put(uint8_t b) {
    tx += static_cast<char>(b);
    // Replies are queued before the hook runs, so on_put already finds them in rx.
    fire();
    if (on_put) on_put(*this, b);
}

void ScriptLine::fire() {
    while (!steps.empty()) {
        const Step &s = steps.front();
        // Only bytes sent since the last fired step count, and they must end with the expected
        // text. After a step for "AB" has fired, a following step for "B" needs another B.
        std::string_view since(tx.data() + mark, tx.size() - mark);
        if (!s.expect.empty() && !(since.size() >= s.expect.size() &&
                                   since.substr(since.size() - s.expect.size()) == s.expect))
            return;
        // s refers to the front step, so its reply is used before the step is removed.
        feed(s.reply);
        mark = tx.size();
        steps.pop_front();
    }
}

void record_sends(FakeEnv &env, ScriptLine &line, std::string *rec) {
    // The hook already set is kept and called after recording, so recorders can be stacked.
    // Sending A, pausing 30 ms and sending B records "A<30>B"; rec must live as long as the hooks
    // do.
    auto put = line.on_put;
    line.on_put = [rec, put](ScriptLine &l, uint8_t b) {
        *rec += static_cast<char>(b);
        if (put) put(l, b);
    };
    auto pause = env.on_pause;
    env.on_pause = [rec, pause](int ms) {
        *rec += "<" + std::to_string(ms) + ">";
        if (pause) pause(ms);
    };
}

std::string with_pause(const std::string &rec, int from, int to) {
    // The brackets are part of the match, so changing 30 to 5 turns "<30>" into "<5>" but leaves
    // "<300>" as it is.
    const std::string a = "<" + std::to_string(from) + ">", b = "<" + std::to_string(to) + ">";
    std::string out;
    for (std::size_t i = 0; i < rec.size();)
        if (rec.compare(i, a.size(), a) == 0) {
            out += b;
            i += a.size();
        } else {
            out += rec[i++];
        }
    return out;
}

std::string screen_text(int col, int row, int len) {
    std::string out;
    // len counts screen cells; the UTF-8 result can be longer in bytes.
    for (int c = col; c < col + len; c++)
        out += cp866::glyph_utf8(video_char(c, row));
    return out;
}

std::string hex(const std::string &bytes) {
    static const char *d = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned, since a byte from 0x80 up could otherwise give a negative index.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}
