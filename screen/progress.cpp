// The progress line in proc, drawn cell by cell through the window library,
// and the pauses shown as they run (every delay goes through here while a
// scope is open).
#include "screen/progress.h"

#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/state.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "settings/settings.h"

namespace {

constexpr int TICK_MS = 200;         // a pause's line is looked at this often
constexpr int64_t COUNT_US = 200000; // a sending's count is redrawn at most this often
constexpr int SHOWN_PAUSE_MS = 1000; // shorter pauses (after each character) pass unseen
constexpr int BAR_MAX = 20, BAR_MIN = 10;
constexpr int WIDTH_MAX = 78; // proc's interior

struct State {
    int depth = 0;      // open scopes
    bool shown = false; // the line stands in proc; saved holds what it covers
    std::vector<uint16_t> saved;
    bool quiet = false;   // after the operation's own end: nothing until the next step
    std::string step;     // the step now running, or the last one
    std::string why;      // what the following pauses wait for
    std::string context;  // before every row: where a loading stands
    int64_t until_us = 0; // and, after it, the time left to this clock's moment
    bool sending = false;
    bool receiving = false;    // the count is of characters received
    long expect = -1;          // the total of the next reception, when known
    long sent = 0, total = -1; // total -1: unknown
    int64_t counted_us = 0;    // when the count was last drawn
};
State st;
const StateReset reset_progress([] {
    st = State{};
    delay_hook(nullptr);
});

// proc, when it is there to be written (it is gone after close_all).
WINDOW *line_window() {
    WINDOW *w = proc;
    return w && verify_wnd(&w) ? w : nullptr;
}

int width(WINDOW *w) {
    int n = w->_ww - 2;
    return n < WIDTH_MAX ? n : WIDTH_MAX;
}

void restore() {
    WINDOW *w = line_window();
    if (st.shown && w)
        for (int i = 0; i < static_cast<int>(st.saved.size()); i++)
            displ(w, 1 + i, 1, st.saved[i] & 0xFF, st.saved[i] >> 8);
    st.shown = false;
}

// h:mm:ss from an hour on, else m:ss.
std::string clock_text(int64_t us) {
    int64_t s = (us + 999999) / 1000000;
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    if (s >= 3600) return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
    return std::to_string(s / 60) + ":" + two(s % 60);
}

// The context as it stands now: its text and, when it has one, the time
// left to its end, as "~m:ss: ".
std::string context_text() {
    if (st.context.empty() || st.until_us == 0) return st.context;
    int64_t left = st.until_us - clock_us();
    return st.context + clock_text(left > 0 ? left : 0) + ": ";
}

// The line, blank-padded, in proc's normal colour; unchanged cells are left
// alone. While the line to the controller is lost, proc says so instead.
void draw(const std::string &row) {
    WINDOW *w = line_window();
    if (!w || uart_lost()) return;
    const std::string text = context_text() + row;
    int n = width(w);
    if (!st.shown) {
        st.saved.resize(n);
        for (int i = 0; i < n; i++)
            st.saved[i] = static_cast<uint16_t>(dget(w, 1 + i, 1));
        st.shown = true;
    }
    int attr = w->wcolor[NORMAL] & 0xFF;
    for (int i = 0; i < n; i++) {
        int ch = i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[i]) : ' ';
        if (dget(w, 1 + i, 1) != (attr << 8 | ch)) displ(w, 1 + i, 1, ch, attr);
    }
}

// A name as typed: up to its first space (or end), control bytes shown as '?'.
std::string name_of(const char *s) {
    std::string out;
    for (; s && *s && *s != ' '; s++)
        out += static_cast<unsigned char>(*s) < 32 ? '?' : *s;
    return out;
}

std::string seconds(int ms) {
    return std::to_string((ms + 999) / 1000) + " с"_866;
}

// The columns left for a row after the context.
int columns() {
    WINDOW *w = line_window();
    return (w ? width(w) : WIDTH_MAX) - static_cast<int>(context_text().size());
}

std::string pause_text(int ms, int left) {
    const std::string head = "Пауза "_866 + seconds(ms);
    const std::string tail = ": осталось "_866 + seconds(left);
    if (!st.why.empty()) {
        std::string t = head + " " + st.why + tail;
        if (static_cast<int>(t.size()) <= columns()) return t;
    } else if (!st.step.empty()) {
        std::string t = head + " после \""_866 + st.step + "\"" + tail;
        if (static_cast<int>(t.size()) <= columns()) return t;
    }
    return head + tail;
}

// The sending's (or reception's) count; pause_left >= 0: the file has gone
// out whole and a pause follows, counted down where the time left stood, so
// that the full bar stays in view through it.
std::string send_text(int pause_left = -1) {
    const char *verb = st.receiving ? ": принято "_866 : ": передано "_866;
    if (st.total < 0) return st.step + verb + std::to_string(st.sent);
    long total = st.total > st.sent ? st.total : st.sent;
    // Each character: the pause after it (none received) and its 10 bits on the line.
    const int64_t rest = total - st.sent;
    const int64_t left_us =
        (st.receiving ? 0 : rest * CharDelay() * 1000) + rest * 10000000 / LineBaud();
    const std::string count =
        ": "_866 + std::to_string(st.sent) + " из "_866 + std::to_string(total);
    const std::string left = pause_left >= 0 ? " пауза "_866 + seconds(pause_left)
                                             : " осталось "_866 + clock_text(left_us);
    auto with_bar = [&](const std::string &head, int bar, const std::string &tail) {
        int done = total > 0 ? static_cast<int>(int64_t{st.sent} * bar / total) : bar;
        return head + count + " [" + std::string(done, '\xDB') + std::string(bar - done, '\xB0') +
               "]" + tail;
    };
    // What gives way first where room is short (a loading's context before
    // the row): the sending's own time left (a pause's stays), then the bar,
    // then the step's name.
    const std::string brief = st.receiving ? "Прием"_866 : "Передача"_866;
    const bool pausing = pause_left >= 0;
    for (const std::string *head : {static_cast<const std::string *>(&st.step), &brief}) {
        for (const std::string &tail : {left, pausing ? left : std::string()}) {
            const int fixed = static_cast<int>(count.size() + tail.size()) + 3;
            int bar = columns() - fixed - static_cast<int>(head->size());
            if (bar >= BAR_MIN) return with_bar(*head, bar < BAR_MAX ? bar : BAR_MAX, tail);
        }
        std::string bare = *head + count + (pausing ? "," + left : std::string());
        if (static_cast<int>(bare.size()) <= columns()) return bare;
    }
    return brief + count + left;
}

// What the step is doing now.
std::string step_text() {
    return st.sending || st.receiving ? send_text() : st.step;
}

// Every delay while a scope is open.
void shown_pause(int ms) {
    if (st.depth == 0 || st.quiet || ms < SHOWN_PAUSE_MS) {
        env().pause(ms);
        return;
    }
    // A pause right after a whole sending keeps its full bar in view, unless
    // it waits for something of its own.
    bool sent_whole = st.why.empty() && st.sending && st.total >= 0 && st.sent >= st.total;
    auto text = [ms, sent_whole](int left) {
        return sent_whole ? send_text(left) : pause_text(ms, left);
    };
    draw(text(ms));
    env().pause_ticking(ms, TICK_MS, [text](int left) { draw(text(left)); });
    if (!st.step.empty()) draw(step_text());
}

} // namespace

Progress::Progress(const std::string &step) {
    if (st.depth++ == 0) delay_hook(shown_pause);
    st.step = step;
    st.why.clear();
    st.quiet = false;
    st.sending = st.receiving = false;
    if (!step.empty()) draw(step);
}

Progress::~Progress() {
    if (--st.depth > 0) return;
    restore();
    st = State{};
    delay_hook(nullptr);
}

std::string progress_dir(const char *nameu) {
    return "Чтение каталога "_866 + name_of(nameu);
}

std::string progress_input(const char *name, const char *nameu) {
    return "Прием "_866 + name_of(name) + " из "_866 + name_of(nameu);
}

std::string progress_output(const char *name, const char *nameu, const char *fname) {
    std::string t = "Передача "_866 + name_of(name) + " в "_866 + name_of(nameu);
    if (name_of(fname) != name_of(name)) t += " как "_866 + name_of(fname);
    return t;
}

std::string progress_delet(const char *name, const char *nameu) {
    return "Удаление "_866 + name_of(name) + " на "_866 + name_of(nameu);
}

std::string progress_remov(const char *name, const char *nameu, const char *nname) {
    return "Переименование "_866 + name_of(name) + " в "_866 + name_of(nname) + " на "_866 +
           name_of(nameu);
}

std::string progress_creat(const char *name, const char *nameu) {
    return "Создание "_866 + name_of(name) + " на "_866 + name_of(nameu);
}

void progress_send(int fd) {
    long total = -1;
    struct stat s;
    if (fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) {
        total = 0;
        std::vector<char> buf(64 * 1024);
        bool end = false;
        for (off_t at = 0; !end;) {
            ssize_t r = pread(fd, buf.data(), buf.size(), at);
            if (r <= 0) break; // a read error shows as the sending's own failure
            for (ssize_t i = 0; i < r && !end; i++) {
                if (buf[i] == 0x1A)
                    end = true;
                else if (buf[i] != '\r')
                    total++;
            }
            at += r;
        }
    }
    st.sending = true;
    st.sent = 0;
    st.total = total;
    st.counted_us = clock_us();
    draw(send_text());
}

void progress_sent() {
    if (!st.sending) return;
    st.sent++;
    int64_t now = clock_us();
    if (st.sent == st.total || now - st.counted_us >= COUNT_US) {
        st.counted_us = now;
        draw(send_text());
    }
}

void progress_expect(long total) {
    st.expect = total;
}

void progress_received(long chars) {
    if (st.depth == 0) return;
    int64_t now = clock_us();
    if (!st.receiving) {
        st.receiving = true;
        st.sent = 0;
        st.total = st.expect;
        st.expect = -1;
        st.counted_us = now - COUNT_US; // the first count is drawn at once
    }
    st.sent += chars;
    if (now - st.counted_us >= COUNT_US) {
        st.counted_us = now;
        draw(send_text());
    }
}

void progress_pause_for(const std::string &why) {
    st.why = why;
}

void progress_context(const std::string &text, int64_t left_us) {
    st.context = text;
    st.until_us = text.empty() || left_us < 0 ? 0 : clock_us() + left_us;
}

std::string progress_clock(int64_t us) {
    return clock_text(us);
}

void progress_clear() {
    restore();
}

void progress_end() {
    restore();
    st.quiet = true;
    st.step.clear();
    st.why.clear();
    st.sending = st.receiving = false;
}
